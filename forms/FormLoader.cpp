#include "FormLoader.h"

#include "Resources.h"
#include "Texts.h"

namespace {

bool IsIdentStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class TLayoutParser {
public:
    explicit TLayoutParser(std::string_view text) : text_(text) {}

    TLayoutObject ParseDocument()
    {
        SkipBlank();
        TLayoutObject root = ParseObject();
        SkipBlank();
        if (!AtEnd()) Fail(kLayoutTrailingText);
        return root;
    }

private:
    TLayoutObject ParseObject()
    {
        TLayoutObject object;
        object.Line = line_;
        if (ReadIdent() != "object") Fail(kLayoutObjectExpectedText);
        object.Name = ReadIdent();
        SkipBlank();
        if (Peek() == ':') {
            ++position_;
            object.ClassName = ReadIdent();
        }
        if (object.Name.empty() || object.ClassName.empty()) Fail(kLayoutNameClassExpectedText);

        for (;;) {
            SkipBlank();
            if (AtEnd()) Fail(kLayoutEndMissingText);
            const std::size_t mark = position_;
            const int markLine = line_;
            const std::string word = ReadDottedIdent();
            if (word == "end") break;
            if (word == "object") {
                position_ = mark;
                line_ = markLine;
                object.Children.push_back(ParseObject());
                continue;
            }
            if (word.empty()) Fail(kLayoutPropertyNameExpectedText);
            TLayoutProperty property;
            property.Name = word;
            property.Line = markLine;
            SkipBlank();
            if (Peek() != '=') Fail(kLayoutEqualsExpectedText);
            ++position_;
            property.Value = ParseValue();
            object.Properties.push_back(std::move(property));
        }
        return object;
    }

    TLayoutValue ParseValue()
    {
        SkipBlank();
        TLayoutValue value;
        const char c = Peek();
        if (c == '\'') {
            value.Kind = TLayoutValue::vaString;
            value.Text = ReadString();
        } else if (c == '-' || IsDigit(c)) {
            value.Kind = TLayoutValue::vaInteger;
            value.Integer = ReadInteger();
        } else if (c == '[') {
            value.Kind = TLayoutValue::vaSet;
            ++position_;
            SkipBlank();
            if (Peek() == ']') {
                ++position_;
            } else {
                for (;;) {
                    const std::string member = ReadIdent();
                    if (member.empty()) Fail(kLayoutSetMemberExpectedText);
                    value.Set.push_back(member);
                    SkipBlank();
                    if (Peek() == ',') {
                        ++position_;
                    } else if (Peek() == ']') {
                        ++position_;
                        break;
                    } else {
                        Fail(kLayoutSetEndExpectedText);
                    }
                }
            }
        } else if (IsIdentStart(c)) {
            value.Kind = TLayoutValue::vaIdent;
            value.Text = ReadIdent();
        } else {
            Fail(kLayoutValueExpectedText);
        }
        return value;
    }

    // A quoted string on one line; '' inside it is one quote.
    std::string ReadString()
    {
        std::string text;
        ++position_;  // opening quote
        for (;;) {
            if (AtEnd() || Peek() == '\n' || Peek() == '\r') Fail(kLayoutStringOpenText);
            const char c = text_[position_++];
            if (c != '\'') {
                text += c;
            } else if (Peek() == '\'') {
                text += '\'';
                ++position_;
            } else {
                return text;
            }
        }
    }

    // Decimal digits, a minus before them for a negative number; within
    // the range of a 32-bit signed integer.
    std::int32_t ReadInteger()
    {
        const bool negative = Peek() == '-';
        if (negative) ++position_;
        const std::uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
        std::uint32_t magnitude = 0;
        bool digits = false;
        bool overflow = false;
        while (IsDigit(Peek())) {
            const std::uint32_t digit = static_cast<std::uint32_t>(text_[position_++] - '0');
            if (magnitude > (limit - digit) / 10) overflow = true;
            magnitude = magnitude * 10 + digit;
            digits = true;
        }
        if (!digits || overflow || IsIdentChar(Peek())) Fail(kLayoutBadIntegerText);
        return negative ? static_cast<std::int32_t>(0u - magnitude) : static_cast<std::int32_t>(magnitude);
    }

    std::string ReadIdent()
    {
        SkipBlank();
        const std::size_t start = position_;
        if (!IsIdentStart(Peek())) return {};
        while (IsIdentChar(Peek())) ++position_;
        return std::string(text_.data() + start, position_ - start);
    }

    // "Font.Height": identifiers joined by dots.
    std::string ReadDottedIdent()
    {
        std::string name = ReadIdent();
        while (!name.empty() && Peek() == '.') {
            ++position_;
            const std::string part = ReadIdent();
            if (part.empty()) Fail(kLayoutBadPropertyNameText);
            name += '.';
            name += part;
        }
        return name;
    }

    // Spaces, tabs, line ends and "//" comments.
    void SkipBlank()
    {
        while (!AtEnd()) {
            const char c = text_[position_];
            if (c == '\n') {
                ++line_;
                ++position_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++position_;
            } else if (c == '/' && position_ + 1 < text_.size() && text_[position_ + 1] == '/') {
                while (!AtEnd() && text_[position_] != '\n') ++position_;
            } else {
                break;
            }
        }
    }

    bool AtEnd() const { return position_ >= text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[position_]; }
    [[noreturn]] void Fail(std::string_view what) const { ThrowLayoutError(line_, what); }

    std::string_view text_;  // not owned
    std::size_t position_ = 0;
    int line_ = 1;
};

}  // namespace

TLayoutObject ParseLayout(std::string_view text) { return TLayoutParser(text).ParseDocument(); }

void ThrowLayoutError(int line, std::string_view what)
{
    // Line numbers start at 1.
    char digits[12];
    char* first = digits + sizeof digits;
    unsigned number = line > 0 ? static_cast<unsigned>(line) : 0;
    do {
        *--first = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    std::string where = FormatMessageText(kLayoutLineText, std::string_view(first, digits + sizeof digits - first));
    where += what;
    throw EParserError(FormatMessageText(kLayoutErrorText, where));
}

std::string_view LayoutResource(const char* name)
{
    const auto bytes = RcDataBytes<EParserError>(name);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
