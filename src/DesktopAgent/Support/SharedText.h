// An immutable text that many values share instead of copying.

#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace DesktopAgent {

// An immutable text that many values carry unchanged (the id of the message a stream's chunks
// belong to): copies share the one text instead of copying it. May be absent, like an optional.
class SharedText {
public:
    SharedText() = default;
    explicit SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}

    explicit operator bool() const { return text_ != nullptr; }
    const std::string& operator*() const { return *text_; }
    const std::string* operator->() const { return text_.get(); }

    friend bool operator==(const SharedText& a, const SharedText& b)
    {
        return a.text_ == b.text_ || (a.text_ && b.text_ && *a.text_ == *b.text_);
    }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.text_ && *a.text_ == b; }
    friend std::ostream& operator<<(std::ostream& stream, const SharedText& text)
    {
        return text ? stream << *text : stream << "(none)";
    }

private:
    std::shared_ptr<const std::string> text_;
};

} // namespace DesktopAgent
