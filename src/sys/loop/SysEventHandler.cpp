/*
 * Base for loop event receivers. HandleEvent() turns error events into a SysErrorObject for
 * HandleError(). setSource() and takeSource() keep the record's owner link in step with the
 * pointer that holds it.
 */
#include "sys/loop/SysEventHandler.h"

#include "base/object/Class.h"
#include "sys/loop/SysErrorObject.h"
#include "sys/loop/SysSource.h"

namespace quarn {

QUARN_REGISTER_CLASS(SysEventHandler, Object);

SysEventHandler::SysEventHandler() = default;

SysEventHandler::~SysEventHandler() = default;

void SysEventHandler::HandleEvent(const SysEvent& event)
{
    // Subclasses such as SysIOHandler handle the other types themselves.
    if (event.type != SysError)
        return;
    // data1 carries the errno, narrowed to 32 bits, message carries the text and text carries the
    // context.
    HandleError(adoptRef(new SysErrorObject(static_cast<std::int32_t>(event.data1), event.message, event.text)));
}

void SysEventHandler::HandleError(Ref<SysErrorObject>) {}

void SysEventHandler::setSource(std::unique_ptr<SysSource> source)
{
    // The owner is set before the swap, so the new record points back here once this handler holds
    // it.
    if (source)
        source->setOwner(this);
    std::unique_ptr<SysSource> previous = std::exchange(m_source, std::move(source));
    // Destroyed after the swap, so nothing sees a half-replaced record.
    previous.reset();
}

std::unique_ptr<SysSource> SysEventHandler::takeSource()
{
    // Clearing the owner stops the released record from pointing at this handler; after the move,
    // source() returns null.
    if (m_source)
        m_source->setOwner(nullptr);
    return std::move(m_source);
}

} // namespace quarn
