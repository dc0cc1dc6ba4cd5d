#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/Pattern.h"

namespace tarvo {

struct plugin;

// Whether a zero byte in a page ends its text (the picture pages) or is a byte like any other.
enum class ZeroByte { InLine, EndsText };

// The lines of a page body that a section's patterns are applied to, before the section's Encode
// conversion (each reader converts the lines it reads):
// - the body is split at CR LF, LF and CR (SplitLines), after a cut at the first zero byte with
//   ZeroByte::EndsText; this is all without the keys below;
// - Page_split_tags "true": each line is split before every "<" (AppendSplitBeforeTags);
// - re_Page_json: the first line (after the split) where the pattern matches with a
//   sub-expression 1 has that text turned into lines (JsonLines) in its place; when the text is
//   no JSON the line stays as it was. The pattern is matched against the bytes as received (JSON
//   is UTF-8), and sees the first Pattern::kMaxSubject bytes of a line, as every pattern does;
// - Page_json "true": the whole body is JSON and its lines are the page's (the two keys above are
//   not used). A body that is no JSON gives no line.
// The JSON lines are UTF-8, as the page is. `log` hears one line when a body or a picked text is
// no JSON; `trace` hears what re_Page_json took on which line (of the lines it is matched
// against, from 1) and where its searches stopped at a limit. Throws PatternError when
// re_Page_json does not compile.
using PageLog = std::function<void(const std::string& big5Line)>;
std::vector<std::string> PageLines(std::string_view body, const plugin& expanded,
                                   const PageLog& log = {}, ZeroByte zero = ZeroByte::InLine,
                                   const PatternTrace& trace = {});

// True when a key of the section shapes its lines (Page_json, re_Page_json, Page_split_tags):
// then pages read one after another each give lines of their own (PagesLines).
bool ShapesPageLines(const plugin& expanded);

// The lines of pages read as one text, in order. Without a key that shapes lines the bodies are
// joined first, as they always were (a body's last line runs on into the next one's first line,
// and with ZeroByte::EndsText a zero byte ends the whole text); with one, each body gives its own
// lines (PageLines).
std::vector<std::string> PagesLines(const std::vector<std::string>& bodies, const plugin& expanded,
                                    const PageLog& log = {}, ZeroByte zero = ZeroByte::InLine);

// The log line of a page that should be JSON and is not.
std::string NoJsonLogLine();

}  // namespace tarvo
