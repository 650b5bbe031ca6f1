// TObject, the base of everything on a form, and TNotifyEvent, the events
// that its objects raise.
#pragma once

#include "base/Error.h"

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// An event: a method of the object that handles it, called with the object
// that raised the event; it returns its failure, which whoever raised the
// event shows (the forms layer through TApplication::HandleError). Empty
// until set.
class TNotifyEvent {
public:
    TNotifyEvent() = default;

    // Calls `method` of `owner`, which must outlive the event.
    template <class TOwner>
    TNotifyEvent(TOwner* owner, TError (TOwner::*method)(TObject* sender)) noexcept
        : owner_(owner), method_(static_cast<TMethod>(method))
    {
    }

    explicit operator bool() const noexcept { return owner_ != nullptr; }
    TError operator()(TObject* sender) const { return (owner_->*method_)(sender); }

private:
    // The method as one of TObject's: called only on an owner of the class
    // that declares it.
    using TMethod = TError (TObject::*)(TObject*);

    TObject* owner_ = nullptr;  // not owned
    TMethod method_ = nullptr;
};
