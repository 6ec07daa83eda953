// Properties files as editors and careless hands leave them, read through
// the exported open: what configuration a program gets from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "JqtObj.h"
#include "JqtToolkit.h"
#include "fyrccl.h"
#include "held_objects.h"
#include "test_support.h"

namespace {

class PropsFileEdges : public fyrtest::HeldObjectsTest {
  protected:
    // Seconds the open of that file takes; it must succeed.
    double SecondsToOpen(const std::string& path) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(::JqtOpenToolkit(path.c_str(), nullptr), 1);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return took.count();
    }
};

// FNV-1a 64 from its published start value, as someone who writes the file
// would compute it beforehand.
uint64_t Fnv(uint64_t h, const std::string& bytes) {
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// 2^blocks node names whose FNV-1a states agree in their low 32 bits: each
// block is one of two five-letter pieces that lead from the same state to
// states with the same low bits, and the low bits of the state never depend
// on the high ones.
std::vector<std::string> NamesSharingLowHashBits(int blocks) {
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937_64 random(77);
    // A piece is five letters, kept as five bytes of a number.
    auto text = [](uint64_t piece) {
        std::string t;
        for (int i = 0; i < 5; ++i, piece >>= 8) t += static_cast<char>(piece & 0xFF);
        return t;
    };
    const std::string prefix = "app.";
    uint64_t state = Fnv(14695981039346656037ull, prefix);
    std::vector<std::pair<std::string, std::string>> choices;
    // Pieces by the low bits they lead to, in a table of their own: a
    // search among some 2^17 random pieces finds two sharing their low 32
    // bits but for one chance in thousands.
    constexpr uint32_t kSlots = 1u << 18;
    std::vector<std::pair<uint32_t, uint64_t>> slots(kSlots);  // low bits, piece (0: free)
    for (int b = 0; b < blocks; ++b) {
        std::fill(slots.begin(), slots.end(), std::pair<uint32_t, uint64_t>{0, 0});
        bool found = false;
        for (uint32_t tries = 0; tries < kSlots / 2 && !found; ++tries) {
            uint64_t piece = 0, h = state, letters = random();
            for (int i = 0; i < 5; ++i, letters /= alphabet.size()) {
                const auto c = static_cast<unsigned char>(alphabet[letters % alphabet.size()]);
                piece |= static_cast<uint64_t>(c) << (8 * i);
                h = (h ^ c) * 1099511628211ull;
            }
            const auto low = static_cast<uint32_t>(h);
            uint32_t at = (low * 2654435761u) >> 14;
            while (slots[at].second != 0 && slots[at].first != low) at = (at + 1) % kSlots;
            if (slots[at].second == 0) {
                slots[at] = {low, piece};
            } else if (slots[at].second != piece) {
                choices.emplace_back(text(slots[at].second), text(piece));
                state = Fnv(state, choices.back().first);
                found = true;
            }
        }
        if (!found) return {};
    }
    std::vector<std::string> names;
    for (uint32_t k = 0; k < (1u << blocks); ++k) {
        std::string name = prefix;
        for (int b = 0; b < blocks; ++b) name += (k >> b & 1) ? choices[b].second : choices[b].first;
        names.push_back(name);
    }
    return names;
}

}  // namespace

// A file saved with a byte order mark configures its first object like one
// saved without; the mark is taken only where it opens the file.
TEST_F(PropsFileEdges, byte_order_mark_before_the_first_entry) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string entries = "app.className = jqt_basiclogger\r\napp.level = WARN\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
        const char* level;  // of the object "app", or null when it cannot be had
    } cases[] = {
        {"mark_then_entries", bom + entries, true, "WARN"},
        {"mark_alone", bom, true, nullptr},
        {"mark_then_comment", bom + "# settings\n" + entries, true, "WARN"},
        // Two bytes of a mark are text of the first key.
        {"part_of_a_mark", "\xEF\xBB" + entries, true, nullptr},
        // Later in the file the bytes are text like any other.
        {"mark_on_a_later_line", "x.y = 1\n" + bom + entries, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir_.Write(c.name, c.bytes);
        ASSERT_EQ(::JqtOpenToolkit(path.c_str(), nullptr), c.opens ? 1 : 0);
        JqtObj* app = Get("app");
        if (c.level == nullptr) {
            EXPECT_EQ(app, nullptr);
        } else {
            ASSERT_NE(app, nullptr);
            EXPECT_STREQ(app->cls->name, "jqt_basiclogger");
            EXPECT_EQ(Prop(app, "level"), c.level);
        }
        Close();
    }
}

// Node names chosen in advance to fall on one slot of the toolkit's hash
// tables load about as fast as as many names of the same length picked at
// random; they took time in the square of their number, with the toolkit
// lock held throughout.
TEST_F(PropsFileEdges, names_chosen_to_share_a_hash_slot_load_like_any_others) {
    const std::vector<std::string> chosen = NamesSharingLowHashBits(15);
    ASSERT_FALSE(chosen.empty());
    std::mt19937 random(7);
    std::string chosenText, randomText;
    for (const std::string& name : chosen) {
        chosenText += name + ".level = WARN\n";
        std::string other = "app.";
        while (other.size() < name.size()) other += static_cast<char>('a' + random() % 26);
        randomText += other + ".level = WARN\n";
    }
    const double randomSeconds = SecondsToOpen(dir_.Write("random", randomText));
    Close();
    const double chosenSeconds = SecondsToOpen(dir_.Write("chosen", chosenText));
    EXPECT_LT(chosenSeconds, 4 * randomSeconds + 0.5);
    // The entries are all read: the last one configures its node.
    JqtObj* last = ::JqtGetObject(chosen.back().c_str(), "jqt_basiclogger");
    ASSERT_NE(last, nullptr);
    held_.push_back(last);
    EXPECT_EQ(Prop(last, "level"), "WARN");
}
