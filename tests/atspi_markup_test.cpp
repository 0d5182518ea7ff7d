/*
 * Checks withoutMarkup from two sides with tables of texts. Text that opens, after any white
 * space, with a tag such as <p>, <qt> or <b>, or with a doctype, must lose its tags and have its
 * character references decoded. Text that opens otherwise must come back byte for byte.
 */
#include "platform/atspi/atspi_markup.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::atspi {
namespace {

TEST(Markup, RichTextReadsAsItsPlainText) {
  struct Case {
    const char* what;
    std::string text;
    std::string plain;
  };
  // In the paragraph case, the paragraph boundary, the newline with its indentation and the <br/>
  // each come out as one space.
  const Case cases[] = {
      {"a tool tip kept on one line", "<p style='white-space:pre'>Calculate number of words\u2026</p>",
       "Calculate number of words\u2026"},
      {"a whole document", "<html><head/><body><p>Save <b>all</b> files</p></body></html>", "Save all files"},
      {"line breaks and paragraphs", "<p>Find</p><p>the next\n  match<br/>below</p>", "Find the next match below"},
      {"character references", "<qt>Fish &amp; chips &lt;3 &#233;t&#xE9; &#x1F600; &nbsp;x</qt>",
       "Fish & chips <3 \u00e9t\u00e9 \U0001F600 x"},
      {"unknown references kept", "<b>a &bogus; b &#xD800; c &</b>", "a &bogus; b &#xD800; c &"},
      {"leading white space", "  <B>Bold</B>", "Bold"},
      {"a doctype", "<!DOCTYPE html><html><body>Hi</body></html>", "Hi"},
      {"an unclosed tag keeps the rest", "<p>Open <b", "Open <b"},
  };
  for (const Case& c : cases) EXPECT_EQ(withoutMarkup(c.text), c.plain) << c.what;
}

TEST(Markup, PlainTextStaysAsItIs) {
  // A known tag further in does not make a text markup: "Save <b>all</b>" keeps its tags, and "x
  // &amp; y" its reference.
  for (const std::string text : {"a < b and b > c", "<not a tag>", "Save <b>all</b>", "x &amp; y", "",
                                 "<unknown>text</unknown>", "  two  spaces  "}) {
    EXPECT_EQ(withoutMarkup(text), text) << text;
  }
}

}  // namespace
}  // namespace tavrin::atspi
