// The writer of JSON text straight into a caller's buffer.

#pragma once

#include "DesktopCore/Bytes.h"
#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopCore {

// Told by a writer before its text passes the mark last returned, so the caller can take the
// finished text (and make room for more) while writing goes on.
class JSONWriterListener {
public:
    virtual ~JSONWriterListener() = default;
    // `more` bytes are about to be appended; everything already in the buffer is final. Returns
    // the next buffer size to be told about (the writer's buffer may have been grown meanwhile).
    virtual std::size_t beforeAppend(std::size_t more) = 0;
};

// Writes JSON text straight onto the end of a caller's buffer, in exactly the form of
// JSONValue::write, so a large record can be written without building its JSONValue first.
//
// Object keys must be given in byte order (as JSONValue::write sorts them) and once each; the
// writer does not sort. After a value that cannot be written (a NaN or infinite number, text that
// is not UTF-8) ok() is false and the text is incomplete: the caller throws it away.
template <class Buffer> class BasicJSONWriter {
public:
    explicit BasicJSONWriter(Buffer& out, bool pretty = false) : out_(out), pretty_(pretty) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void key(std::string_view name);

    void value(const JSONValue& value);
    void string(std::string_view text);
    void number(double number);
    void boolean(bool flag);
    void null();

    bool ok() const { return ok_; }

    // From now on `listener` (or none) is told as the text grows past its marks.
    void setListener(JSONWriterListener* listener)
    {
        listener_ = listener;
        mark_ = listener ? listener->beforeAppend(0) : SIZE_MAX;
    }

private:
    // The separator and line break before a value, unless it follows its key.
    void beforeValue();
    void open(char bracket);
    void close(char bracket);
    void newLine(std::size_t depth);
    void append(std::string_view text);
    void append(char c);
    void writeString(std::string_view text);

    Buffer& out_;
    bool pretty_;
    bool ok_ = true;
    bool afterKey_ = false;
    JSONWriterListener* listener_ = nullptr;
    std::size_t mark_ = SIZE_MAX;
    // Per open container: whether it holds a member yet.
    std::vector<bool> filled_;
};

using JSONWriter = BasicJSONWriter<std::string>;
using JSONBytesWriter = BasicJSONWriter<Bytes>;

extern template class BasicJSONWriter<std::string>;
extern template class BasicJSONWriter<Bytes>;

} // namespace DesktopCore
