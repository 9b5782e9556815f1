#pragma once
// Text whose bytes are overwritten with zeros before their storage is released or handed on, so
// that a password does not linger in freed memory. Copies share one block: a text edit's text
// goes to the application and back into its view, its record and the wrap cache uncopied, and a
// change of a shared long text moves its bytes to the changed text, leaving the copies an undo
// they are rebuilt from when read. A block is wiped unless an edit that is no password field used
// it (`note_use`) and none that is did: a text no edit has shown yet may be a password.
//
// Every state of a text has a revision, and a text remembers what its last few changes changed
// since the revisions before them, so that whoever kept an earlier revision (the wrap cache, the
// damage comparison) finds what changed without comparing or rebuilding the whole texts. Only one
// thread may hold the copies of a text that changes: another thread gets a copy of its bytes
// (`detached`: the accessible tree makes one), since a change moves the bytes under the copies.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovik {

// Bytes [start, old_end) of an earlier text that are bytes [start, new_end) of a later one: the
// bytes before `start` are the same in both, and so are those after the two ends.
struct ChangedRange {
    size_t start = 0, old_end = 0, new_end = 0;
    bool operator==(const ChangedRange&) const = default;
};

class WipedText {
public:
    WipedText() = default;
    WipedText(std::string text);
    WipedText(std::string_view text);
    WipedText(const char* text) : WipedText(std::string_view(text)) {}

    const std::string& str() const noexcept;
    operator std::string_view() const noexcept { return str(); }
    bool empty() const noexcept { return str().empty(); }
    size_t size() const noexcept { return str().size(); }
    friend bool operator==(const WipedText& a, std::string_view b) noexcept { return a.str() == b; }
    // Copies of one text are equal without comparing their bytes, and a text made from the other
    // by a few changes compares only what changed. A template, so that a string or a literal
    // compares as a view rather than as a text made of it.
    template <std::same_as<WipedText> Other>
    friend bool operator==(const WipedText& a, const Other& b) noexcept {
        return same_text(a, b);
    }
    // Replaces `count` bytes at `pos` (both clamped to the text) with `with`, in the text's own
    // storage while it fits (the copies of a long one keep an undo), so that an edit costs what it
    // changes and one move of the tail; a buffer it outgrows is wiped before it is released, and
    // bytes a shrink leaves behind the end at once, unless the text is known to be no password.
    void replace(size_t pos, size_t count, std::string_view with);
    // That an edit shows this text (every copy of it): a password field's use marks it secret for
    // good; another edit's marks it plain unless a password field used it.
    void note_use(bool password) const noexcept;
    // Whether the storage is wiped when its last copy lets it go.
    bool wipes() const noexcept;
    // Whether the two share one block of storage, which neither has changed since.
    bool same_storage(const WipedText& other) const noexcept { return m_block && m_block == other.m_block; }

    // A copy with storage of its own, which another thread may read while this text changes. It
    // keeps this text's revision and the changes it remembers, so that two such copies of a text's
    // states compare and find their common ends by what changed between them. `reuse`, such a
    // copy of an earlier state that no other handle holds any more, is brought up to this text by
    // what changed since, where the text remembers it, instead of a copy of the whole text.
    WipedText detached(WipedText reuse = {}) const;

    // Names the text as it is now: copies share it, and every change makes a new one. All empty
    // texts made without a change share 0.
    uint64_t revision() const noexcept;
    // What changed since the text was at `revision` (its own, or that of the text it was copied
    // from when it changed): known for its last few changes, none otherwise.
    std::optional<ChangedRange> change_since(uint64_t revision) const noexcept;

private:
    static bool same_text(const WipedText& a, const WipedText& b) noexcept;

    struct Block;
    std::shared_ptr<Block> m_block;  // null: empty
};

// The longest common start and the longest common end of two texts, each at most as long as the
// shorter text, so the two may overlap: a caller takes the one it trusts first whole and the
// other up to what the first leaves. Whole blocks of bytes are compared with memcmp, which is
// vectorised.
struct CommonEnds {
    size_t prefix = 0, suffix = 0;
};
CommonEnds common_ends(std::string_view a, std::string_view b) noexcept;
// The same, comparing only around what changed where one text came from the other by the
// changes it remembers.
CommonEnds common_ends(const WipedText& a, const WipedText& b) noexcept;

}  // namespace tovik
