/*
 * Turns the text of a form layout into a tree of TLayoutObject by recursive descent, in one pass
 * and without a token list. ParseLayout empties the result and runs the parser, whose steps share
 * one cursor, position_ with line_, and leave it behind what they took. The first broken rule
 * travels up through YB_RETURN_IF_FAILED as an error carrying the line reached. The tree holds its
 * own strings, so it may outlive the text.
 */
#include "forms/FormLoader.h"

#include "base/FormatText.h"
#include "base/Texts.h"
#include "win/Resources.h"

namespace {

// ASCII only: bytes from 0x80 up match none of the tests, so Japanese text can stand only in
// quoted strings and comments.
bool IsIdentStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Each step reads what it is named for and returns the failure of the first
// rule the text breaks there; the text read so far is left as it stands.
class TLayoutParser {
public:
    explicit TLayoutParser(std::string_view text) : text_(text) {}

    TError ParseDocument(TLayoutObject& root)
    {
        SkipBlank();
        YB_RETURN_IF_FAILED(ParseObject(root));
        SkipBlank();
        if (!AtEnd()) return Fail(kLayoutTrailingText);
        return {};
    }

private:
    TError ParseObject(TLayoutObject& object)
    {
        // The callers have skipped the blanks, so this is the line of the word "object" itself.
        object.Line = line_;
        if (ReadIdent() != "object") return Fail(kLayoutObjectExpectedText);
        object.Name = ReadIdent();
        SkipBlank();
        if (Peek() == ':') {
            ++position_;
            object.ClassName = ReadIdent();
        }
        // A missing name, colon or class ends here, since ReadIdent gives an empty string rather
        // than a failure.
        if (object.Name.empty() || object.ClassName.empty()) return Fail(kLayoutNameClassExpectedText);

        for (;;) {
            SkipBlank();
            if (AtEnd()) return Fail(kLayoutEndMissingText);
            // A nested object is recognised by its first word; the cursor then goes back to this
            // mark, because ParseObject reads "object" itself.
            const std::size_t mark = position_;
            const int markLine = line_;
            std::string word;
            YB_RETURN_IF_FAILED(ReadDottedIdent(word));
            if (word == "end") return {};
            if (word == "object") {
                position_ = mark;
                line_ = markLine;
                object.Children.emplace_back();
                // The reference stays good during the recursion, which adds only to the child's
                // own lists.
                YB_RETURN_IF_FAILED(ParseObject(object.Children.back()));
                continue;
            }
            if (word.empty()) return Fail(kLayoutPropertyNameExpectedText);
            TLayoutProperty& property = object.Properties.emplace_back();
            property.Name = std::move(word);
            property.Line = markLine;
            SkipBlank();
            if (Peek() != '=') return Fail(kLayoutEqualsExpectedText);
            ++position_;
            // No line end is asked for after a value: "Left = 8 Top = 9" gives two properties.
            YB_RETURN_IF_FAILED(ParseValue(property.Value));
        }
    }

    TError ParseValue(TLayoutValue& value)
    {
        SkipBlank();
        const char c = Peek();
        if (c == '\'') {
            value.Kind = TLayoutValue::vaString;
            return ReadString(value.Text);
        }
        if (c == '-' || IsDigit(c)) {
            value.Kind = TLayoutValue::vaInteger;
            return ReadInteger(value.Integer);
        }
        if (c == '[') {
            value.Kind = TLayoutValue::vaSet;
            ++position_;
            SkipBlank();
            if (Peek() == ']') {
                ++position_;
                return {};
            }
            for (;;) {
                std::string member = ReadIdent();
                if (member.empty()) return Fail(kLayoutSetMemberExpectedText);
                value.Set.push_back(std::move(member));
                SkipBlank();
                if (Peek() == ']') {
                    ++position_;
                    return {};
                }
                if (Peek() != ',') return Fail(kLayoutSetEndExpectedText);
                ++position_;
            }
        }
        if (IsIdentStart(c)) {
            value.Kind = TLayoutValue::vaIdent;
            value.Text = ReadIdent();
            return {};
        }
        return Fail(kLayoutValueExpectedText);
    }

    // A quoted string on one line; '' inside it is one quote.
    TError ReadString(std::string& text)
    {
        ++position_;  // opening quote
        for (;;) {
            if (AtEnd() || Peek() == '\n' || Peek() == '\r') return Fail(kLayoutStringOpenText);
            // A quote closes the string unless another follows: '''' opens, takes two quotes as
            // one and closes, giving a single quote.
            const char c = text_[position_++];
            if (c != '\'') {
                text += c;
            } else if (Peek() == '\'') {
                text += '\'';
                ++position_;
            } else {
                return {};
            }
        }
    }

    // Decimal digits, a minus before them for a negative number; within
    // the range of a 32-bit signed integer.
    TError ReadInteger(std::int32_t& value)
    {
        const bool negative = Peek() == '-';
        if (negative) ++position_;
        const std::uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
        std::uint32_t magnitude = 0;
        bool digits = false;
        bool overflow = false;
        while (IsDigit(Peek())) {
            const std::uint32_t digit = static_cast<std::uint32_t>(text_[position_++] - '0');
            // Tests magnitude * 10 + digit against the limit without computing it. For 2147483648
            // the last step has 214748364 against (2147483647 - 8) / 10 = 214748363 and overflows;
            // with a minus the bound is 214748364 and the number passes.
            if (magnitude > (limit - digit) / 10) overflow = true;
            magnitude = magnitude * 10 + digit;
            digits = true;
        }
        // The last test refuses "12px", which would otherwise read as 12 and the start of a
        // property named px.
        if (!digits || overflow || IsIdentChar(Peek())) return Fail(kLayoutBadIntegerText);
        // Negated while unsigned, because +2147483648 has no std::int32_t value.
        value = negative ? static_cast<std::int32_t>(0u - magnitude) : static_cast<std::int32_t>(magnitude);
        return {};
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
    TError ReadDottedIdent(std::string& name)
    {
        name = ReadIdent();
        // The dot must touch the name before it, but blanks may follow it, as ReadIdent skips
        // them.
        while (!name.empty() && Peek() == '.') {
            ++position_;
            const std::string part = ReadIdent();
            if (part.empty()) return Fail(kLayoutBadPropertyNameText);
            name += '.';
            name += part;
        }
        return {};
    }

    // Spaces, tabs, line ends and "//" comments.
    void SkipBlank()
    {
        while (!AtEnd()) {
            const char c = text_[position_];
            // Only the line feed counts, so CR LF is one line; a comment stops before it to have
            // it counted here.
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
    // The zero given at the end matches no rule of the syntax, so callers may peek without testing
    // AtEnd first.
    char Peek() const { return AtEnd() ? '\0' : text_[position_]; }
    TError Fail(std::string_view what) const { return LayoutError(line_, what); }

    std::string_view text_;  // not owned
    std::size_t position_ = 0;
    int line_ = 1;
};

}  // namespace

TError ParseLayout(std::string_view text, TLayoutObject& layout)
{
    layout = TLayoutObject();
    return TLayoutParser(text).ParseDocument(layout);
}

TError LayoutError(int line, std::string_view what)
{
    // Line numbers start at 1.
    char digits[12];
    // Digits are written from the end of the buffer backwards: 305 stores 5, 0, 3, and first ends
    // on the 3. Twelve places hold the ten digits of the largest 32-bit number.
    char* first = digits + sizeof digits;
    unsigned number = line > 0 ? static_cast<unsigned>(line) : 0;
    do {
        *--first = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    std::string where = FormatMessageText(kLayoutLineText, std::string_view(first, digits + sizeof digits - first));
    where += what;
    return TError(TErrorKind::Layout, std::move(where));
}

TError LayoutResource(const char* name, std::string_view& text)
{
    const auto bytes = FindResourceText(name);
    if (!bytes) return TError(TErrorKind::ResourceNotFound, name);
    // Only a view is handed out, nothing is copied here; on failure text keeps its old value.
    text = *bytes;
    return {};
}
