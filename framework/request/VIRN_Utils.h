// Text helpers every renderer and parser shares: HTML escaping, the framework's separator escapes,
// undoing the escapes of posted values, colours as HTML text and size attributes. All work on byte
// strings and never fail; they return new strings, except the Append forms, which write onto the end
// of a buffer the caller grows.
//
//   HtmlEscape("<b>&</b>");            // "&lt;b&gt;&amp;&lt;/b&gt;"
//   ColorToHtml(clRed, "\"");          // "\"#FF0000\""
//   SizeAttribute("WIDTH", -300);      // " WIDTH=300" (negative: pixels; positive: percent)
#pragma once

#include <string>
#include <string_view>

#include "platform/vcl/Graphics.h"

// Every occurrence of find replaced, scanning left to right; a replacement is never searched again.
std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& replacement);
// "&", "<", ">" and the double quote as entities, and "[" as "&#91;" so that text from a browser or
// a database can never be read as a template marker by a later substitution pass; the apostrophe
// stays. The byte after a lead byte of the module's code page is part of its character and stays.
std::string HtmlEscape(const std::string& text);
// HtmlEscape(text) appended to out, with no string of its own.
void AppendHtmlEscaped(std::string& out, std::string_view text);
// A value for an unquoted attribute appended to out: white space, both quotes, the back quote, "<",
// ">" and "[" as references; "&" and "=" stay. Lead bytes as in AppendHtmlEscaped.
void AppendUnquotedEscaped(std::string& out, std::string_view text);
// A script string literal inside an unquoted attribute appended to out: JsStringEscape, then the
// HtmlEscape references and space, tab and form feed as references.
void AppendUnquotedScriptEscaped(std::string& out, std::string_view text);
// Text for a JavaScript string literal in either quote: backslash, both quotes, CR, LF, "<" (so that
// "</script>" cannot end the block) and "[" (never read as a marker) become escapes; other bytes,
// the module's double-byte characters included, stay. For a script string inside an HTML attribute,
// HtmlEscape the result as well.
std::string JsStringEscape(const std::string& text);
// ";" as "&#59;" and ":" as "&#58;", for texts inside the framework's separated values.
std::string SeparatorEscape(const std::string& text);
// Undoes the entities, separator escapes and upper-case percent escapes of ":", ";" and "_" that the
// browser side applies to posted values.
std::string PostedValueUnescape(const std::string& text);
// quote + "#RRGGBB" + quote, system colours resolved first. Callers skip clNone themselves.
std::string ColorToHtml(TColor color, const std::string& quote);
// The same appended to out.
void AppendColorToHtml(std::string& out, TColor color, std::string_view quote);
// " name=N" for size -N (pixels), " name=N%" for size N (percent), "" for 0.
std::string SizeAttribute(const std::string& name, int size);
// The same as a style: " name: N;" or " name: N%;", "" for 0.
std::string SizeStyle(const std::string& name, int size);
