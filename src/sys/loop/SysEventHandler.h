#pragma once

#include <memory>

#include "base/object/Object.h"
#include "base/object/Ref.h"
#include "sys/loop/SysEvent.h"

namespace quarn {

class SysErrorObject;
class SysSource;

/// Base of the classes that receive the loop's events. A handler owns at
/// most one low-level record (a channel or a timer); adopting a record makes
/// the handler its owner, and destroying the handler destroys the record,
/// which drops the record's queued events.
class SysEventHandler : public Object {
public:
    QUARN_OBJECT(SysEventHandler);

    ~SysEventHandler() override;

    /// Called by the loop with each event of this handler's record. For an
    /// error event (1024) the base makes a SysErrorObject from the event's
    /// code, message and context and hands it to HandleError(); other events
    /// are ignored.
    virtual void HandleEvent(const SysEvent& event);
    /// Receives one reference on the error, which it owns; the base drops it.
    virtual void HandleError(Ref<SysErrorObject> error);

    /// The owned record, or null.
    SysSource* source() const { return m_source.get(); }

protected:
    SysEventHandler();

    /// Adopts `source` (may be null); the previous record is destroyed.
    void setSource(std::unique_ptr<SysSource> source);
    /// Gives the record up without destroying it; it then has no owner.
    std::unique_ptr<SysSource> takeSource();

private:
    std::unique_ptr<SysSource> m_source;
};

} // namespace quarn
