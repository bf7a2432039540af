/*
 * Tests XmlText::parse, which returns an element tree, or null with a reason in error. One part
 * feeds it malformed, cut-off and oversized texts, another checks limits on both sides using the
 * constants of XmlText, and the last looks at the tree of accepted texts: joined text, decoded
 * references and dropped layout.
 */
#include "XmlText.h"

#include <gtest/gtest.h>

namespace
{
    // The result is exactly depth levels deep: nested (2) is <a><a></a></a>.
    juce::String nested (int depth)
    {
        return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth);
    }
}

TEST (XmlText, RefusesWhatCouldHurtTheParser)
{
    juce::String error;

    EXPECT_EQ (XmlText::parse (nested (100000), error), nullptr);
    EXPECT_TRUE (error.contains ("deeply"));

    // Besides broken or cut-off markup, the list has texts that look complete but break a rule: an
    // attribute given twice, a second root, text after the root, an undeclared entity, and
    // references to characters XML does not allow, such as &#0; or the surrogate &#xD800;.
    const char* refused[] = {
        "<!DOCTYPE a [<!ENTITY x \"<b/>\">]><a>&x;</a>",
        "<a>&x;</a>",
        "<a x=\"1></a>",
        "<a x=\"<\"/>",
        "<a x=1/>",
        "<a x=\"1\" x=\"2\"/>",
        "<a><!-- open",
        "<a><?p",
        "<a><![CDATA[x",
        "<a <b/>></a>",
        "<a><b></a></b>",
        "<a><b/></a",
        "<a/><b/>",
        "<a/>text",
        "<a>&#x;</a>",
        "<a>&#xD800;</a>",
        "<a>&#0;</a>",
        "<a>&#x",
        "<a>&#",
        "<a>&am",
        "<a x=\"&#x",
        "<No#e/>",
        // XML's names: no digit, '-' or '.' first (juce::XmlElement asserts on such names).
        "<1a/>",
        "<-a/>",
        "<.a/>",
        "<a 0=\"1\"/>",
        "<a -x=\"1\"/>",
        "<a .x=\"1\"/>",
        "<a><b/><2/></a>",
        "",
        "   ",
        "not xml at all",
    };

    for (auto* text : refused)
    {
        // Cleared first, so that a message left by the previous text cannot satisfy the check
        // below.
        error.clear();
        EXPECT_EQ (XmlText::parse (text, error), nullptr) << text;
        EXPECT_TRUE (error.isNotEmpty()) << text;
    }

    EXPECT_EQ (XmlText::parse (juce::String::repeatedString ("<a/>", XmlText::maxElements + 1), error), nullptr);

    // One element is bounded on its own, well below the document's total, and at the limit
    // exactly it still loads.
    const auto element = [] (int count)
    {
        juce::String text ("<r>");

        for (int e = 0; e < 2; ++e)
        {
            text << "<a";

            for (int i = 0; i < count; ++i)
                text << " n" << i << "=\"" << i << "\"";

            text << "/>";
        }

        return text + "</r>";
    };
    EXPECT_NE (XmlText::parse (element (XmlText::maxAttributesPerElement), error), nullptr) << error;
    error.clear();
    EXPECT_EQ (XmlText::parse (element (XmlText::maxAttributesPerElement + 1), error), nullptr);
    EXPECT_TRUE (error.contains ("too many attributes")) << error;
}

TEST (XmlText, DepthIsBoundedAtTheLimitExactly)
{
    juce::String error;
    EXPECT_NE (XmlText::parse (nested (XmlText::maxDepth), error), nullptr) << error;
    // A self-closing element counts as a level too: maxDepth - 1 open elements and the <a/> inside
    // them reach the limit exactly.
    EXPECT_NE (XmlText::parse (juce::String::repeatedString ("<a>", XmlText::maxDepth - 1) + "<a/>"
                                 + juce::String::repeatedString ("</a>", XmlText::maxDepth - 1), error), nullptr) << error;
    EXPECT_EQ (XmlText::parse (nested (XmlText::maxDepth + 1), error), nullptr);
    EXPECT_EQ (XmlText::parse (juce::String::repeatedString ("<a>", XmlText::maxDepth) + "<a/>"
                                 + juce::String::repeatedString ("</a>", XmlText::maxDepth), error), nullptr);
}

TEST (XmlText, SkipsMarkupAroundTextAndDecodesReferences)
{
    juce::String error;
    EXPECT_NE (XmlText::parse (juce::String::fromUTF8 ("\xef\xbb\xbf<a/>"), error), nullptr) << "a leading byte-order mark is skipped";

    // A processing instruction after text once kept JUCE's parser looping for ever.
    const auto ok = XmlText::parse ("<?xml version=\"1.0\"?><?p?>\n<a x=\"&lt;/b>&amp;&#x41;&#66;\" y='&quot;'>"
                                    "text<?q?>more<!-- <c> --><![CDATA[<d>]]><b/>\n  <b>&#32;</b><b>\r\n</b>tail\r\n</a>\n<!-- end -->", error);
    ASSERT_NE (ok, nullptr) << error;
    // The ">" inside the quotes does not end the tag, and both forms of reference are decoded:
    // &#x41; is A and &#66; is B.
    EXPECT_EQ (ok->getStringAttribute ("x"), "</b>&AB");
    EXPECT_EQ (ok->getStringAttribute ("y"), "\"");
    // The five are the joined text, three <b> elements and the tail. The line break and blanks
    // between the first two <b> elements make no node.
    ASSERT_EQ (ok->getNumChildElements(), 5);
    // "text", "more" and the CDATA content "<d>" form one node despite the instruction and the
    // comment between them.
    EXPECT_EQ (ok->getChildElement (0)->getText(), "textmore<d>");
    EXPECT_TRUE (ok->getChildElement (1)->hasTagName ("b"));
    EXPECT_EQ (ok->getChildElement (2)->getChildElement (0)->getText(), " ") << "a reference keeps a blank text";
    EXPECT_EQ (ok->getChildElement (3)->getNumChildElements(), 0) << "plain white space leaves no node";
    // The "\r\n" is read as a single line feed.
    EXPECT_EQ (ok->getChildElement (4)->getText(), "tail\n");

    // Mixes raw UTF-8 with references, one of them above the 16-bit range, in an attribute and in
    // text.
    const auto unicode = XmlText::parse (juce::String::fromUTF8 ("<a b=\"\xc3\xa9&#x1F3B5;\">\xe2\x80\x93&#8212;</a>"), error);
    ASSERT_NE (unicode, nullptr) << error;
    EXPECT_EQ (unicode->getStringAttribute ("b"), juce::String::fromUTF8 ("\xc3\xa9\xf0\x9f\x8e\xb5"));
    EXPECT_EQ (unicode->getAllSubText(), juce::String::fromUTF8 ("\xe2\x80\x93\xe2\x80\x94"));
}
