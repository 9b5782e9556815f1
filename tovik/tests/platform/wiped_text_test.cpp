#include "platform/wiped_text.hpp"

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(WipedText, HandsItsBytesOnWithoutACopy) {
    WipedText secret("hunter2");
    const char* bytes = secret.str().data();
    WipedText taken(std::move(secret));
    EXPECT_EQ(taken, "hunter2");
    EXPECT_EQ(taken.str().data(), bytes);  // no second copy of a password to wipe
    EXPECT_TRUE(secret.empty());           // NOLINT(bugprone-use-after-move): what a move leaves

    const WipedText copy = taken;
    EXPECT_TRUE(copy.same_storage(taken));
    EXPECT_EQ(copy, taken);
    EXPECT_TRUE(WipedText().empty());
    EXPECT_FALSE(WipedText().same_storage(WipedText()));
}

TEST(WipedText, WipesUnlessOnlyAPlainEditShowedIt) {
    struct Case {
        const char* name;
        std::vector<bool> uses;  // note_use(password) in order
        bool wipes;
    };
    const std::vector<Case> cases = {
        {"no edit showed it yet", {}, true},
        {"a plain edit", {false}, false},
        {"a password field", {true}, true},
        {"a password field after a plain edit", {false, true}, true},
        {"a plain edit after a password field", {true, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WipedText text("correct horse battery staple");
        const WipedText copy = text;
        for (const bool password : c.uses) copy.note_use(password);
        EXPECT_EQ(text.wipes(), c.wipes);  // the mark is the storage's, for every copy
        // A change of a shared text takes its own storage, as secret as the one it leaves.
        text.replace(0, 8, "");
        EXPECT_FALSE(text.same_storage(copy));
        EXPECT_EQ(text, "horse battery staple");
        EXPECT_EQ(copy, "correct horse battery staple");
        EXPECT_EQ(text.wipes(), c.wipes);
    }
}

TEST(WipedText, ReplacesInItsOwnStorageWhileTheTextFits) {
    struct Case {
        const char* name;
        size_t pos, count;
        std::string_view with;
        std::string_view result;
    };
    const std::vector<Case> cases = {
        {"an insertion at the start", 0, 0, "<", "<abcdef"}, {"an insertion inside", 3, 0, "xy", "abcxydef"},
        {"an insertion at the end", 6, 0, "!", "abcdef!"},   {"a deletion", 1, 2, "", "adef"},
        {"a longer replacement", 2, 1, "XYZ", "abXYZdef"},   {"a shorter replacement", 1, 4, "-", "a-f"},
        {"a count past the end", 4, 100, "", "abcd"},        {"a position past the end", 100, 3, "z", "abcdefz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string storage = "abcdef";
        storage.reserve(64);  // long enough for every case, and kept outside the object
        WipedText text(std::move(storage));
        const char* bytes = text.str().data();
        text.replace(c.pos, c.count, c.with);
        EXPECT_EQ(text, c.result);
        EXPECT_EQ(text.str().data(), bytes);
        // What a shrink leaves behind the end is gone at once, not when the buffer goes.
        const std::string_view behind(bytes + c.result.size(), 6 - std::min<size_t>(6, c.result.size()));
        EXPECT_EQ(behind, std::string(behind.size(), '\0'));
    }

    // A plain text leaves what a shrink leaves behind: nothing secret lies there.
    std::string plain_storage = "abcdef";
    plain_storage.reserve(64);
    WipedText plain(std::move(plain_storage));
    plain.note_use(false);
    const char* plain_bytes = plain.str().data();
    plain.replace(1, 4, "");
    EXPECT_EQ(plain, "af");
    EXPECT_EQ(plain.str().data(), plain_bytes);

    WipedText empty;
    empty.replace(3, 2, "new");
    EXPECT_EQ(empty, "new");
    empty.replace(0, 3, "");
    EXPECT_TRUE(empty.empty());

    WipedText text("0123456789");
    text.replace(5, 0, text.str().substr(0, 5));  // from its own bytes, growing
    EXPECT_EQ(text, "012340123456789");
    text.replace(0, 0, std::string(100, 'a'));
    EXPECT_EQ(text.str().size(), 115u);
    EXPECT_EQ(text.str().substr(100), "012340123456789");
}

// Whoever kept an earlier revision learns what changed since; and comparing with it, whole or at
// its ends, gives what comparing the bytes gives.
TEST(WipedText, RemembersWhatItsLastChangesChanged) {
    struct Edit {
        size_t pos, count;
        std::string_view with;
    };
    struct Case {
        const char* name;
        std::vector<Edit> edits;
        bool keep_copies;  // each revision kept by a copy, so every change copies the storage
    };
    const std::vector<Case> cases = {
        {"one insertion", {{4, 0, "very "}}, false},
        {"a deletion and an insertion far apart", {{0, 4, ""}, {10, 0, "!"}}, true},
        {"overlapping replacements", {{4, 5, "slow"}, {2, 6, "XY"}, {1, 0, "-"}}, false},
        {"a byte replaced by itself", {{5, 1, "u"}}, true},
        {"the same letter typed next to itself", {{10, 0, "o"}, {10, 0, "o"}}, true},
        {"a growth past the storage", {{19, 0, std::string_view("0123456789012345678901234567890123456789")}}, false},
        {"everything deleted, then typed", {{0, 100, ""}, {0, 0, "new"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WipedText text(std::string("the quick brown fox"));
        std::vector<std::pair<uint64_t, std::string>> seen = {{text.revision(), text.str()}};
        std::vector<WipedText> copies = {text};
        if (!c.keep_copies) copies.clear();
        for (const Edit& edit : c.edits) {
            text.replace(edit.pos, edit.count, edit.with);
            seen.emplace_back(text.revision(), text.str());
            if (c.keep_copies) copies.push_back(text);
        }
        for (const auto& [revision, was] : seen) {
            const std::optional<ChangedRange> change = text.change_since(revision);
            ASSERT_TRUE(change.has_value());
            const std::string_view now = text;
            EXPECT_LE(change->start, std::min(change->old_end, change->new_end));
            EXPECT_EQ(was.size() - change->old_end, now.size() - change->new_end);
            EXPECT_EQ(was.substr(0, change->start), now.substr(0, change->start));
            EXPECT_EQ(was.substr(change->old_end), now.substr(change->new_end));
        }
        for (const WipedText& copy : copies) {
            const CommonEnds bytes = common_ends(std::string_view(copy), std::string_view(text));
            const CommonEnds remembered = common_ends(copy, text);
            EXPECT_EQ(remembered.prefix, bytes.prefix);
            EXPECT_EQ(remembered.suffix, bytes.suffix);
            EXPECT_EQ(common_ends(text, copy).suffix, bytes.suffix);
            EXPECT_EQ(copy == text, copy.str() == text.str());
        }
    }
}

// A change of a shared text leaves every copy as it was, however many changes follow and in
// whatever order the copies are read, changed or let go: a short text is copied, a long one's
// copies are rebuilt from the text that took their storage.
TEST(WipedText, CopiesKeepTheirTextWhateverChangesFollow) {
    for (const size_t length : {size_t{40}, size_t{20000}}) {
        SCOPED_TRACE(length);
        std::minstd_rand random(5);
        std::string want(length, ' ');
        for (char& c : want) c = "abc \n"[random() % 5];
        WipedText text(want);
        text.note_use(false);
        std::vector<std::pair<WipedText, std::string>> copies = {{text, want}};
        for (int key = 0; key < 200; ++key) {
            const size_t pos = random() % (want.size() + 2), count = random() % 4;
            std::string with(random() % 3, "xyz"[random() % 3]);
            if (random() % 7 == 0) with = std::string(std::string_view(text).substr(std::min(pos, want.size()), 3));
            text.replace(pos, count, with);
            want.replace(std::min(pos, want.size()), count, with);
            if (random() % 2 == 0) copies.emplace_back(text, want);
            if (random() % 5 == 0) {
                auto& [copy, was] = copies[random() % copies.size()];
                copy.replace(0, 1, "Q");  // a change of an earlier text
                was.replace(0, std::min<size_t>(1, was.size()), "Q");
            }
            if (random() % 9 == 0) copies.erase(copies.begin() + static_cast<std::ptrdiff_t>(random() % copies.size()));
        }
        EXPECT_EQ(text, want);
        for (size_t k = copies.size(); k-- > 0;) {
            const auto& [copy, was] = copies[(k * 7919) % copies.size()];
            EXPECT_EQ(copy == text, was == want);
            const CommonEnds ends = common_ends(copy, text);
            const CommonEnds bytes = common_ends(std::string_view(was), std::string_view(want));
            EXPECT_EQ(ends.prefix, bytes.prefix);
            EXPECT_EQ(ends.suffix, bytes.suffix);
            EXPECT_EQ(copy.size(), was.size());
            EXPECT_EQ(copy, was);
        }
    }
}

TEST(WipedText, KnowsOnlyItsOwnRecentPast) {
    WipedText text("abc");
    const WipedText copy = text;
    EXPECT_EQ(copy.revision(), text.revision());
    EXPECT_EQ(text.change_since(copy.revision()), ChangedRange{});
    EXPECT_EQ(WipedText().revision(), 0u);
    EXPECT_EQ(WipedText("").revision(), 0u);

    const uint64_t first = text.revision();
    for (int k = 0; k < 8; ++k) text.replace(0, 0, "x");
    EXPECT_EQ(text.change_since(first), (ChangedRange{0, 0, 8}));
    text.replace(0, 0, "x");
    EXPECT_EQ(text.change_since(first), std::nullopt);                        // too many changes ago
    EXPECT_EQ(text.change_since(WipedText("abc").revision()), std::nullopt);  // another text's

    WipedText typed;
    typed.replace(0, 0, "hi");
    EXPECT_EQ(typed.change_since(0), (ChangedRange{0, 0, 2}));  // from the empty text
}

TEST(WipedText, ADetachedCopyHasItsOwnStorageAndIsBroughtUpToDateByWhatChanged) {
    WipedText text(std::string(5000, 'a'));
    text.note_use(false);
    WipedText first = text.detached();
    EXPECT_NE(first.str().data(), text.str().data());
    EXPECT_EQ(first.revision(), text.revision());
    EXPECT_TRUE(first == text);

    const WipedText kept = text;  // the application's, so that the text's changes keep an undo
    text.replace(10, 0, "xyz");
    WipedText second = text.detached();
    EXPECT_EQ(first.str(), std::string(5000, 'a'));
    EXPECT_EQ(second.str(), text.str());
    // Two copies compare and meet by the change their text remembers.
    EXPECT_FALSE(first == second);
    const CommonEnds ends = common_ends(first, second),
                     compared = common_ends(std::string_view(first), std::string_view(second));
    EXPECT_EQ(ends.prefix, compared.prefix);
    EXPECT_EQ(ends.suffix, compared.suffix);

    // The copy no other handle holds takes the two changes since it, in its own storage.
    text.replace(4000, 5, "");
    const char* storage = first.str().data();
    const WipedText third = text.detached(std::move(first));
    EXPECT_EQ(third.str().data(), storage);
    EXPECT_EQ(third.str(), text.str());
    EXPECT_EQ(third.revision(), text.revision());
    EXPECT_TRUE(third == text.detached()) << "copies of one state";

    // One that another handle still holds is left as it was, and a text that remembers no change
    // since is copied whole.
    const WipedText held = second;
    const WipedText fourth = text.detached(std::move(second));
    EXPECT_NE(fourth.str().data(), held.str().data());
    EXPECT_EQ(held.str(), kept.str().substr(0, 10) + "xyz" + kept.str().substr(10));
    EXPECT_EQ(fourth.str(), text.str());
    EXPECT_EQ(WipedText("other").detached(WipedText("unrelated")).str(), "other");
    EXPECT_EQ(WipedText().detached(), "");
}

}  // namespace
}  // namespace tovik
