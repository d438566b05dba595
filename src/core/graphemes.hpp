#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

// User-perceived characters: extended grapheme clusters (UAX #29) of UTF-8 text.
// A byte that is not part of well-formed UTF-8 is a character of its own, so any
// byte string splits into characters that join back to it exactly.
namespace vemra::Graphemes {

// End offset of the character that starts at `offset` (offset < text.size()).
std::size_t characterEnd(std::string_view text, std::size_t offset);

// Byte length of the first `count` characters (all of text if it has fewer).
std::size_t prefixLength(std::string_view text, std::size_t count);

// The characters of a text, in order, as views into it:
//   for (std::string_view c : Graphemes::Characters(text)) ...
class Characters {
public:
  explicit Characters(std::string_view text) : text_(text) {}

  class Iterator {
  public:
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Iterator(std::string_view text, std::size_t offset)
        : text_(text), begin_(offset), end_(offset < text.size() ? characterEnd(text, offset) : offset) {}

    std::string_view operator*() const { return text_.substr(begin_, end_ - begin_); }
    Iterator& operator++() {
      begin_ = end_;
      if (begin_ < text_.size()) {
        end_ = characterEnd(text_, begin_);
      }
      return *this;
    }
    Iterator operator++(int) {
      Iterator previous = *this;
      ++*this;
      return previous;
    }
    bool operator==(std::default_sentinel_t) const { return begin_ == text_.size(); }

  private:
    std::string_view text_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
  };

  Iterator begin() const { return {text_, 0}; }
  std::default_sentinel_t end() const { return {}; }

private:
  std::string_view text_;
};

} // namespace vemra::Graphemes
