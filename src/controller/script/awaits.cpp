#include "controller/script/awaits.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace qv {
namespace {

// What a `/` after the last token is: the start of a regular expression, a
// division, or not settled by that token.
enum class Slash { Regex, Divide, Unsure };

// What a `{` after the last token opens. The kind tells what a `/` after its
// `}` is, and what a `{` right inside it opens.
enum class Brace {
  Block,   // a statement block: statements inside, a regular expression after
  Object,  // an object in an expression: a division after
  Body,    // a function's or a class's body: statements inside, not settled after
  Other,   // not settled either way
};

enum class Open {
  Paren,
  ControlParen,
  FunctionParen,  // a `function`'s parameters
  Bracket,
  Substitution,
  BraceBlock,
  BraceObject,
  BraceBody,
  BraceOther,
  BraceArrow,     // an arrow function's body
  BraceFunction,  // a `function`'s body
};

// What the next `{` opens, where it is a function's body.
enum class Body { None, Arrow, Function };

Open brace_open(Brace b) {
  switch (b) {
    case Brace::Block: return Open::BraceBlock;
    case Brace::Object: return Open::BraceObject;
    case Brace::Body: return Open::BraceBody;
    case Brace::Other: break;
  }
  return Open::BraceOther;
}

bool ascii_name_part(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}
bool digit(char c) { return c >= '0' && c <= '9'; }
int hex_value(char c) {
  if (digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The language's white space beyond ASCII: the space separators and the
// byte order mark.
bool wide_space(char32_t c) {
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000 ||
         c == 0xFEFF;
}
bool wide_line_end(char32_t c) { return c == 0x2028 || c == 0x2029; }

// U+2028 and U+2029 in UTF-8.
bool line_end_at(std::string_view s, size_t i) {
  if (s[i] == '\n' || s[i] == '\r') return true;
  return static_cast<unsigned char>(s[i]) == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9);
}

bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (word == w) return true;
  }
  return false;
}

class Reader {
 public:
  explicit Reader(std::string_view code) : s_(code) {}

  // True where the code holds `await` as a word of the code, or where the
  // reading is not sure.
  bool may_await() {
    while (i_ < s_.size()) {
      if (!token()) return true;
    }
    return !opens_.empty();
  }

 private:
  // Reads the next token or white space; false to answer "may await".
  bool token() {
    const char c = s_[i_];
    if (c == '\n' || c == '\r') {
      ++i_;
      new_line_ = true;
      return true;
    }
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
      ++i_;
      return true;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
      size_t at = i_;
      const char32_t cp = utf8_next(s_, at);
      if (cp == 0xFFFD) return false;
      if (wide_space(cp) || wide_line_end(cp)) {
        new_line_ = new_line_ || wide_line_end(cp);
        i_ = at;
        return true;
      }
      return name();
    }
    if (ascii_name_part(c) && !digit(c)) return name();
    if (c == '\\') return name();
    if (digit(c) || (c == '.' && i_ + 1 < s_.size() && digit(s_[i_ + 1]))) return number();
    switch (c) {
      case '"':
      case '\'':
        return text(c);
      case '`':
        ++i_;
        return template_part();
      case '/':
        return slash();
      case '#':
        return private_name();
      case '(':
        opens_.push_back(function_next_  ? Open::FunctionParen
                         : control_next_ ? Open::ControlParen
                                         : Open::Paren);
        return sign(1, Slash::Regex, Brace::Object);
      case ')': {
        if (opens_.empty() || (opens_.back() != Open::Paren && opens_.back() != Open::ControlParen &&
                               opens_.back() != Open::FunctionParen)) {
          return false;
        }
        const bool control = opens_.back() == Open::ControlParen;
        const bool function = opens_.back() == Open::FunctionParen;
        opens_.pop_back();
        if (function) {
          sign(1, Slash::Divide, Brace::Body);
          body_next_ = Body::Function;
          return true;
        }
        // After `if (…)` a statement starts; after a call a value ends, and
        // a `{` opens a function's body.
        return control ? sign(1, Slash::Regex, Brace::Block) : sign(1, Slash::Divide, Brace::Body);
      }
      case '[':
        opens_.push_back(Open::Bracket);
        return sign(1, Slash::Regex, Brace::Object);
      case ']':
        if (opens_.empty() || opens_.back() != Open::Bracket) return false;
        opens_.pop_back();
        return sign(1, Slash::Divide, Brace::Other);
      case '{': {
        Open o = brace_open(next_brace_);
        if (body_next_ != Body::None) {
          // A function's own `await` is none of the statements'.
          o = body_next_ == Body::Arrow ? Open::BraceArrow : Open::BraceFunction;
          ++in_functions_;
        }
        opens_.push_back(o);
        const bool statements = o == Open::BraceBlock || o == Open::BraceBody || o == Open::BraceArrow ||
                                o == Open::BraceFunction;
        return sign(1, Slash::Regex, statements ? Brace::Block : Brace::Other);
      }
      case '}':
        return close_brace();
      case ';':
        // In a loop's head an expression follows.
        return sign(1, Slash::Regex,
                    !opens_.empty() && opens_.back() == Open::ControlParen ? Brace::Object : Brace::Block);
      case '.':
        if (s_.substr(i_, 3) == "...") return sign(3, Slash::Regex, Brace::Object);
        return member_sign(1);
      case '?':
        if (i_ + 1 < s_.size() && s_[i_ + 1] == '.' && !(i_ + 2 < s_.size() && digit(s_[i_ + 2]))) {
          return member_sign(2);
        }
        return sign(1, Slash::Regex, Brace::Object);
      case '=':
        // A `/` after an arrow's body starts a new statement or is no code.
        if (s_.substr(i_, 2) == "=>") {
          sign(2, Slash::Regex, Brace::Block);
          body_next_ = Body::Arrow;
          return true;
        }
        return sign(1, Slash::Regex, Brace::Object);
      case '+':
      case '-':
        if (i_ + 1 < s_.size() && s_[i_ + 1] == c) {
          // `-->` first on its line is a comment in the page's scripts.
          if (c == '-' && (new_line_ || !read_any_) && i_ + 2 < s_.size() && s_[i_ + 2] == '>') return false;
          return sign(2, Slash::Unsure, Brace::Other);
        }
        return sign(1, Slash::Regex, Brace::Object);
      case '<':
        if (s_.substr(i_, 4) == "<!--") return false;
        return sign(1, Slash::Regex, Brace::Object);
      case ':':
        return sign(1, Slash::Regex, Brace::Other);
      case '*':
        if (function_next_) {
          // `function*`: its name and parameters follow.
          sign(1, Slash::Regex, Brace::Object);
          function_next_ = true;
          return true;
        }
        return sign(1, Slash::Regex, Brace::Object);
      default:
        // Every other sign is an operator, or no code at all.
        return sign(1, Slash::Regex, Brace::Object);
    }
  }

  // A sign of `length` characters.
  bool sign(size_t length, Slash slash, Brace brace) {
    i_ += length;
    return after(slash, brace);
  }
  // `.` or `?.`: a member's name follows.
  bool member_sign(size_t length) {
    sign(length, Slash::Unsure, Brace::Other);
    member_next_ = true;
    return true;
  }

  // Sets what the next `/` and `{` mean after a token.
  bool after(Slash slash, Brace brace) {
    next_slash_ = slash;
    next_brace_ = brace;
    member_next_ = false;
    control_next_ = false;
    function_next_ = false;
    body_next_ = Body::None;
    new_line_ = false;
    read_any_ = true;
    return true;
  }

  bool name() {
    const size_t from = i_;
    // The name as the language reads it, its escapes undone, where it has
    // any; only ASCII matters to the words looked for.
    std::string decoded;
    bool escaped = false;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (ascii_name_part(c)) {
        if (escaped) decoded += c;
        ++i_;
      } else if (c == '\\') {
        if (!escaped) decoded = s_.substr(from, i_ - from);
        escaped = true;
        // An escaped character: `\uXXXX` or `\u{…}`.
        i_ += 2;
        if (i_ > s_.size() || s_[i_ - 1] != 'u') return false;
        const bool braced = i_ < s_.size() && s_[i_] == '{';
        size_t from_hex = i_;
        size_t to_hex = i_ + 4;
        if (braced) {
          const size_t end = s_.find('}', i_);
          if (end == std::string_view::npos) return false;
          from_hex = i_ + 1;
          to_hex = end;
        }
        if (to_hex > s_.size() || to_hex - from_hex > 8) return false;
        uint32_t cp = 0;
        for (size_t k = from_hex; k < to_hex; ++k) {
          const int v = hex_value(s_[k]);
          if (v < 0) return false;
          cp = cp * 16 + static_cast<uint32_t>(v);
        }
        decoded += cp < 0x80 ? static_cast<char>(cp) : '\x7f';
        i_ = braced ? to_hex + 1 : to_hex;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        size_t at = i_;
        const char32_t cp = utf8_next(s_, at);
        if (cp == 0xFFFD) return false;
        if (wide_space(cp) || wide_line_end(cp)) break;
        if (escaped) decoded += '\x7f';
        i_ = at;
      } else {
        break;
      }
    }
    if (i_ > s_.size()) return false;
    const std::string_view word = escaped ? std::string_view(decoded) : s_.substr(from, i_ - from);
    if (member_next_) return after(Slash::Divide, Brace::Other);
    if (word == "await") {
      // Inside a function the code defines, the word is that function's:
      // an operator in an async one, a name in another.
      if (in_functions_ == 0) return false;
      return after(Slash::Unsure, Brace::Other);
    }
    if (one_of(word, {"if", "while", "for", "with", "switch", "catch"})) {
      after(Slash::Regex, Brace::Other);
      control_next_ = true;
      return true;
    }
    if (one_of(word, {"else", "do", "try", "finally"})) return after(Slash::Regex, Brace::Block);
    if (one_of(word, {"return", "typeof", "instanceof", "in", "new", "delete", "void", "throw", "case", "extends"})) {
      return after(Slash::Regex, Brace::Object);
    }
    // A name in some places, an operator in others.
    if (one_of(word, {"yield", "of"})) return after(Slash::Unsure, Brace::Other);
    // A value; a `{` after a name opens a class's body, or (after a new
    // line) a block. After `function`, its name and parameters follow.
    const bool head = function_next_;
    after(Slash::Divide, Brace::Body);
    function_next_ = head || word == "function";
    return true;
  }

  bool private_name() {
    ++i_;
    if (i_ >= s_.size() || !(ascii_name_part(s_[i_]) || s_[i_] == '\\' || static_cast<unsigned char>(s_[i_]) >= 0x80) ||
        digit(s_[i_])) {
      return false;
    }
    member_next_ = true;
    return name();
  }

  bool number() {
    const bool radix =
        s_[i_] == '0' && i_ + 1 < s_.size() && std::string_view("xXoObB").find(s_[i_ + 1]) != std::string_view::npos;
    if (radix) {
      i_ += 2;
      while (i_ < s_.size() && ascii_name_part(s_[i_])) ++i_;
      return after(Slash::Divide, Brace::Other);
    }
    const auto digits = [&] {
      while (i_ < s_.size() && (digit(s_[i_]) || s_[i_] == '_')) ++i_;
    };
    digits();
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      digits();
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      digits();
    }
    if (i_ < s_.size() && s_[i_] == 'n') ++i_;
    return after(Slash::Divide, Brace::Other);
  }

  bool text(char quote) {
    for (++i_; i_ < s_.size(); ++i_) {
      const char c = s_[i_];
      if (c == quote) {
        ++i_;
        return after(Slash::Divide, Brace::Other);
      }
      if (c == '\n' || c == '\r') return false;
      if (c == '\\') {
        ++i_;
        if (i_ + 1 < s_.size() && s_[i_] == '\r' && s_[i_ + 1] == '\n') ++i_;
      }
    }
    return false;
  }

  // A template's text from where it starts or a substitution ends, up to
  // its end or its next substitution.
  bool template_part() {
    for (; i_ < s_.size(); ++i_) {
      const char c = s_[i_];
      if (c == '`') {
        ++i_;
        return after(Slash::Divide, Brace::Other);
      }
      if (c == '\\') {
        ++i_;
      } else if (c == '$' && i_ + 1 < s_.size() && s_[i_ + 1] == '{') {
        i_ += 2;
        opens_.push_back(Open::Substitution);
        return after(Slash::Regex, Brace::Object);
      }
    }
    return false;
  }

  bool close_brace() {
    ++i_;
    if (opens_.empty()) return false;
    const Open o = opens_.back();
    opens_.pop_back();
    switch (o) {
      case Open::Substitution: return template_part();
      // A `{` after a statement block opens another; after an object, a
      // class or a function it may open the body of a class extending it.
      case Open::BraceBlock: return after(Slash::Regex, Brace::Block);
      case Open::BraceObject: return after(Slash::Divide, Brace::Other);
      case Open::BraceArrow: --in_functions_; return after(Slash::Regex, Brace::Block);
      case Open::BraceFunction: --in_functions_; return after(Slash::Unsure, Brace::Other);
      case Open::BraceBody:
      case Open::BraceOther: return after(Slash::Unsure, Brace::Other);
      case Open::Paren:
      case Open::ControlParen:
      case Open::FunctionParen:
      case Open::Bracket: break;
    }
    return false;
  }

  bool slash() {
    if (i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
      while (i_ < s_.size() && !line_end_at(s_, i_)) ++i_;
      return true;
    }
    if (i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
      const size_t end = s_.find("*/", i_ + 2);
      if (end == std::string_view::npos) return false;
      for (size_t k = i_ + 2; k < end && !new_line_; ++k) new_line_ = line_end_at(s_, k);
      i_ = end + 2;
      return true;
    }
    switch (next_slash_) {
      // After a line end the statement before may have ended (after
      // `break`, a declared name, `return`'s block), and a regular
      // expression may start.
      case Slash::Divide: return new_line_ ? false : sign(1, Slash::Regex, Brace::Object);
      case Slash::Unsure: return false;
      case Slash::Regex: break;
    }
    bool in_class = false;
    for (++i_; i_ < s_.size(); ++i_) {
      if (line_end_at(s_, i_)) return false;
      const char c = s_[i_];
      if (c == '\\') {
        ++i_;
        if (i_ >= s_.size() || line_end_at(s_, i_)) return false;
      } else if (c == '[') {
        in_class = true;
      } else if (c == ']') {
        in_class = false;
      } else if (c == '/' && !in_class) {
        ++i_;
        while (i_ < s_.size() && ascii_name_part(s_[i_])) ++i_;
        return after(Slash::Divide, Brace::Other);
      }
    }
    return false;
  }

  std::string_view s_;
  size_t i_ = 0;
  std::vector<Open> opens_;
  Slash next_slash_ = Slash::Regex;
  Brace next_brace_ = Brace::Block;
  bool member_next_ = false;
  bool control_next_ = false;
  bool function_next_ = false;
  Body body_next_ = Body::None;
  // Function bodies the reading is inside.
  int in_functions_ = 0;
  bool new_line_ = false;
  bool read_any_ = false;
};

}  // namespace

bool may_await(std::string_view code) { return Reader(code).may_await(); }

}  // namespace qv
