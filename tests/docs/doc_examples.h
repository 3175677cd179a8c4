// The examples of a Markdown document that the tests run. An example is a fenced block right
// after a comment line that says how to run it, invisible in the rendered document:
//
//   <!-- example: config Loco/Horn/Demo -->   an xml block: the configuration Demo.xml of
//                                             folders Loco/Horn, with its sound files made;
//                                             "files a.wav b.wav=24bit c.ogg=wav": only
//                                             these, of 24-bit samples or WAV data if so named
//   <!-- example: tonwerk -->                 an sh block: each line "tonwerk ..." is run;
//                                             "exits N": each ends with exit status N (else 0)
//   <!-- example: run --release 1.4 -->       a lua block, run by "tonwerk run" with options
//   <!-- example: lua5.1 plays 3 -->          a lua block, run by lua5.1 (or luajit);
//                                             "plays N": N voices started
//   <!-- example: output -->                  a text block: what the example before it played;
//                                             "any-order" for sounds that play at once,
//                                             "messages" with message boxes and log lines;
//                                             "stdout": all it printed on standard output;
//                                             "excerpt": lines it printed on standard output
//                                             or error, in their order
//
// "in build/examples" runs an example in that folder of the build (the build's example tree)
// instead of the document's own copy of the example tree. In a lua block, a comment "--> text" after a call to print is
// the line that the call prints.
#pragma once

#include <string>
#include <vector>

namespace tonwerk::testing {

struct DocExample {
    int line = 0;                   // of the directive, for messages
    std::string kind;               // config, tonwerk, run, lua5.1, luajit, output
    std::vector<std::string> args;  // the directive's words after the kind
    std::string language;           // of the fenced block
    std::string code;               // the block's text, with a final newline
};

// Every example of the Markdown text, in order. A directive not followed by a fenced block
// gives an example with an empty language, so that the test reports it.
std::vector<DocExample> FindExamples(const std::string& markdown);

// The texts after "-->" (and one blank) in the code's comments, in order.
std::vector<std::string> ExpectedPrints(const std::string& code);

// The lines of a text, without their line ends; no empty last line.
std::vector<std::string> Lines(const std::string& text);

}  // namespace tonwerk::testing
