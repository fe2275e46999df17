#include "api/event_payload.h"

#include "api/json_readers.h"

#include <algorithm>

namespace {

// A delta is a few bytes; a first buffer this large saves the early doublings.
constexpr std::size_t firstBufferCapacity = 4096;

// Bytes shared by the versions of one answer, only ever appended to and never moved, so that every
// version's prefix stays as it was.
class AppendOnlyText {
public:
    explicit AppendOnlyText(std::size_t capacity) : mBytes(new char[capacity]), mCapacity(capacity) { }

    std::size_t size() const { return mSize; }
    std::size_t room() const { return mCapacity - mSize; }
    const char *data() const { return mBytes.get(); }
    // Precondition: `text.size() <= room()`.
    void append(std::string_view text)
    {
        std::copy(text.begin(), text.end(), mBytes.get() + mSize);
        mSize += text.size();
    }

private:
    std::unique_ptr<char[]> mBytes;
    std::size_t mCapacity;
    std::size_t mSize = 0;
};

const Json &emptyObject()
{
    static const Json empty = Json::object();
    return empty;
}

} // namespace

struct EventPayload::ExtendedText {
    // The payload the answer started from; its own "text" is not read.
    JsonPtr base;
    std::shared_ptr<AppendOnlyText> buffer;
    std::size_t length = 0; // this version's text is the buffer's first `length` bytes
    // Built on first read.
    mutable JsonPtr value;
};

EventPayload EventPayload::withTextAppended(std::string_view suffix) const
{
    const std::string_view current = text();
    auto extended = std::make_shared<ExtendedText>();
    extended->base = mExtended ? mExtended->base : mValue;
    extended->length = current.size() + suffix.size();
    const bool extendsInPlace =
        mExtended && mExtended->buffer->size() == current.size() && mExtended->buffer->room() >= suffix.size();
    if (extendsInPlace) {
        extended->buffer = mExtended->buffer;
    } else {
        // The buffer is full, or another version already extended this one: a buffer of its own, with room
        // to double, keeps the total copying linear.
        extended->buffer = std::make_shared<AppendOnlyText>(std::max(2 * extended->length, firstBufferCapacity));
        extended->buffer->append(current);
    }
    extended->buffer->append(suffix);
    EventPayload payload;
    payload.mExtended = std::move(extended);
    return payload;
}

const Json &EventPayload::operator*() const
{
    if (!mExtended)
        return *mValue;
    if (!mExtended->value) {
        const Json &base = mExtended->base && mExtended->base->is_object() ? *mExtended->base : emptyObject();
        auto value = std::make_shared<Json>(base);
        (*value)["text"] = std::string(mExtended->buffer->data(), mExtended->length);
        mExtended->value = std::move(value);
    }
    return *mExtended->value;
}

std::string_view EventPayload::text() const
{
    if (mExtended)
        return std::string_view(mExtended->buffer->data(), mExtended->length);
    const std::string *text = mValue ? findString(*mValue, "text") : nullptr;
    return text ? std::string_view(*text) : std::string_view();
}

const Json &EventPayload::membersOtherThanText() const
{
    if (mExtended)
        return mExtended->base ? *mExtended->base : emptyObject();
    return mValue ? *mValue : emptyObject();
}
