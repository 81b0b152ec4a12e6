#include "services/framework/AbstractInitServiceCommand.h"

namespace quarn {

// A plain pointer, constant-initialised, so commands made by static
// initialisers in any order find it ready.
static AbstractInitServiceCommand* s_head = nullptr;

AbstractInitServiceCommand::AbstractInitServiceCommand() : m_next(s_head)
{
    s_head = this;
}

AbstractInitServiceCommand::~AbstractInitServiceCommand()
{
    AbstractInitServiceCommand** link = &s_head;
    while (*link && *link != this)
        link = &(*link)->m_next;
    if (*link)
        *link = m_next;
}

AbstractInitServiceCommand* AbstractInitServiceCommand::head()
{
    return s_head;
}

void AbstractInitServiceCommand::executeAll()
{
    for (AbstractInitServiceCommand* command = s_head; command; command = command->m_next)
        command->execute();
}

} // namespace quarn
