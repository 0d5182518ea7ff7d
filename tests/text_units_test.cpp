// Characters as a person sees them, case and canonical equivalence: the
// answers later code relies on to type text and to cut names and values.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text_units.h"

namespace tavrin {
namespace {

// Checks the text-unit functions against literal expected values, mostly through tables whose row
// names go into SCOPED_TRACE so that a failure says which input broke. It covers counting, walking
// and cutting characters, conversion between UTF-8 and UTF-16, lowercasing and canonical
// equivalence. Ill-formed input has a definite expected result in the counting, cutting,
// conversion and equivalence tests. The tests share no state, so they can run in any order.
TEST(TextUnits, CharactersAreGraphemeClustersAlikeInUtf8AndUtf16) {
  struct {
    const char* name;
    std::string text;
    std::size_t count;
  } rows[] = {
      {"empty", "", 0},
      {"ascii", "abc", 3},
      {"precomposed accent", "\u00e9", 1},
      {"base with two combining marks", "e\u0301\u0323x", 2},
      {"two flags", "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 2},
      {"three regional indicators", "\U0001F1EB\U0001F1F7\U0001F1E9", 2},
      {"family joined by ZWJ", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},
      {"emoji with skin tone", "\U0001F44D\U0001F3FD", 1},
      {"hangul jamo syllable", "\u1100\u1161\u11A8", 1},
      {"CR LF", "\r\n", 1},
      {"LF CR", "\n\r", 2},
      {"combining mark after a line feed", "\n\u0301", 2},
      {"CJK", "\u6f22\u5b57", 2},
      {"ill-formed bytes", "a\xff\xfe", 3},
      {"truncated sequence", "a\xe6\x97", 2},
      {"overlong encoding", "\xc0\x80", 2},
      {"encoded surrogate", "\xed\xa0\x80", 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(characterCount(row.text), row.count);
    // Counting the bytes must agree with counting the converted text, so a bad sequence counts as
    // many characters as it gets replacement characters: "a\xe6\x97" gives 2, "\xed\xa0\x80" gives
    // 3. Only the size is read, so the views need not outlive the temporary string.
    EXPECT_EQ(characters(utf16FromUtf8(row.text)).size(), row.count);
  }
}

TEST(TextUnits, CharactersAreViewsOfTheTextInOrder) {
  const std::u16string text = u"a\r\nb\n\r\U0001F600e\u0301";
  EXPECT_EQ(characters(text),
            (std::vector<std::u16string_view>{u"a", u"\r\n", u"b", u"\n", u"\r", u"\U0001F600", u"e\u0301"}));
}

TEST(TextUnits, AWalkOverCharactersMayBreakOtherTextAsItGoes) {
  std::vector<std::u16string> seen;
  // The callback walks another text while the outer walk is still under way. An iterator shared
  // between the two calls would lose its place here. The inner text has three characters, CR LF
  // being one, so each outer character gets a "3" appended.
  forEachCharacter(u"ab\r\n\U0001F1EB\U0001F1F7e\u0301", [&](std::u16string_view character) {
    seen.emplace_back(character);
    seen.back() += u'0' + static_cast<char16_t>(characters(u"x\r\ny").size());
  });
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"a3", u"b3", u"\r\n3", u"\U0001F1EB\U0001F1F73", u"e\u03013"}));
}

TEST(TextUnits, CutKeepsWholeCharacters) {
  struct {
    const char* name;
    // Literals such as "a\xff" "b" are split because a hex escape takes in every hex digit that
    // follows it.
    std::string text;
    std::size_t n;
    std::string cut;
  } rows[] = {
      {"shorter than n", "abc", 5, "abc"},
      {"exactly n", "abc", 3, "abc"},
      {"none", "abc", 0, ""},
      {"empty", "", 4, ""},
      {"combining marks stay with their base", "ae\u0301\u0323b", 2, "ae\u0301\u0323"},
      {"flag stays whole", "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 1, "\U0001F1EB\U0001F1F7"},
      {"ZWJ sequence stays whole", "\U0001F468\u200D\U0001F469x", 1, "\U0001F468\u200D\U0001F469"},
      {"CR LF stays whole", "a\r\nb", 2, "a\r\n"},
      {"ill-formed bytes are kept as they are", "a\xff" "b", 2, "a\xff"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(cutToCharacters(row.text, row.n), row.cut);
  }

  const std::string mixed = "Gr\u00fc\u00dfe e\u0301\t\u6f22\r\n\U0001F468\u200D\U0001F469\U0001F1EB\U0001F1F7!";
  const std::size_t total = characterCount(mixed);
  // The mixed text has 13 characters, so n runs from 0 to 14 and also covers a cut longer than the
  // text.
  for (std::size_t n = 0; n <= total + 1; ++n) {
    SCOPED_TRACE("first " + std::to_string(n) + " characters of the mixed text");
    const std::string cut = cutToCharacters(mixed, n);
    // Must stop the test on failure: substr below throws if the cut is longer than the text.
    ASSERT_EQ(mixed.compare(0, cut.size(), cut), 0);
    EXPECT_EQ(characterCount(cut), std::min(n, total));
    // Head and tail together must count to the total. A cut inside a cluster would leave a piece
    // on both sides and make the sum too large.
    EXPECT_EQ(characterCount(mixed.substr(cut.size())), total - std::min(n, total));
  }
}

TEST(TextUnits, Utf8ToUtf16ReplacesEachIllFormedSubsequence) {
  struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } rows[] = {
      {"ascii", "ab", u"ab"},
      {"two, three and four bytes", "\u00e9\u6f22\U0001F600", u"\u00e9\u6f22\U0001F600"},
      {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"lone continuation byte", "a\x80" "b", u"a\uFFFDb"},
      {"truncated sequence at the end", "a\xe6\x97", u"a\uFFFD"},
      {"truncated sequence before ASCII", "\xf0\x9f\x98" "a", u"\uFFFDa"},
      {"overlong encoding", "\xc0\x80", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead bytes", "\xff\xfe", u"\uFFFD\uFFFD"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Bytes that begin a valid sequence but break off are replaced together, so "\xf0\x9f\x98"
    // gives one U+FFFD. Bytes that cannot begin or continue one are replaced singly, so "\xc0\x80"
    // gives two.
    EXPECT_EQ(utf16FromUtf8(row.utf8), row.utf16);
  }
}

TEST(TextUnits, Utf16ToUtf8ReplacesUnpairedSurrogates) {
  EXPECT_EQ(utf8FromUtf16(u"a\u00e9\u6f22\U0001F600"), "a\u00e9\u6f22\U0001F600");
  EXPECT_EQ(utf8FromUtf16(std::u16string{u'a', 0xD83D, u'b', 0xDE00}), "a\uFFFDb\uFFFD");
}

TEST(TextUnits, LowercaseIsTheFullMapping) {
  struct {
    const char* name;
    std::u16string text;
    std::u16string lower;
  } rows[] = {
      {"ASCII", u"AbC", u"abc"},
      {"capital dotted I becomes two code points", u"\u0130", u"i\u0307"},
      {"precomposed \u00c9", u"\u00c9", u"\u00e9"},
      {"decomposed \u00c9 stays decomposed", u"E\u0301", u"e\u0301"},
      {"titlecase \u01c5", u"\u01c5", u"\u01c6"},
      {"final sigma", u"\u0391\u03a3", u"\u03b1\u03c2"},
      {"uncased", u"1\U0001F600", u"1\U0001F600"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Lowercasing needs the whole string: U+0130 grows from one unit to two, and a sigma's form
    // depends on its place in the word.
    EXPECT_EQ(lowercased(row.text), row.lower);
  }
}

TEST(TextUnits, CanonicalEquivalence) {
  EXPECT_EQ(normalizedNfc("e\u0301"), "\u00e9");
  EXPECT_EQ(normalizedNfc("plain"), "plain");
  // The ill-formed byte is kept, not replaced, while the text before it is still composed.
  EXPECT_EQ(normalizedNfc("e\u0301\xff"), "\u00e9\xff");
  struct {
    const char* name;
    std::string a;
    std::string b;
    bool equal;
  } rows[] = {
      {"precomposed and decomposed \u00e9", "caf\u00e9", "cafe\u0301", true},
      {"angstrom sign and A with ring", "\u212b", "\u00c5", true},
      {"combining marks in either order", "q\u0307\u0323", "q\u0323\u0307", true},
      {"accent and none", "\u00e9", "e", false},
      {"compatibility is not canonical", "\ufb01", "fi", false},
      {"different ill-formed bytes", "\xff", "\xfe", false},
      {"both empty", "", "", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Two different bad bytes must stay unequal, although conversion to UTF-16 would turn both
    // into U+FFFD.
    EXPECT_EQ(canonicallyEqual(row.a, row.b), row.equal);
  }
}

}  // namespace
}  // namespace tavrin
