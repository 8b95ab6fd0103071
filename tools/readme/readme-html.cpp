// readme-html: the README as one HTML page for the program's Help window, rendered at build
// time with libcmark. Every heading gets an anchor named by its text (lower case, spaces as
// '-', other punctuation left out, as the usual Markdown hosts name them), so the page's own
// links "#<name>" lead to their sections.
//
//   readme-html IN.md OUT.html
//
// Exit status 0, or 1 with a message on standard error when IN cannot be read or OUT cannot
// be written (OUT is then not left half-written: it is written under a temporary name first).

#include <cmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

namespace {

// The text of a node and its children (code spans and plain text alike).
std::string plain_text(cmark_node *node) {
  std::string text;
  cmark_iter *it = cmark_iter_new(node);
  for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    cmark_node *n = cmark_iter_get_node(it);
    if (ev == CMARK_EVENT_ENTER &&
        (cmark_node_get_type(n) == CMARK_NODE_TEXT || cmark_node_get_type(n) == CMARK_NODE_CODE))
      text += cmark_node_get_literal(n);
  }
  cmark_iter_free(it);
  return text;
}

// The anchor name of a heading's text: ASCII letters in lower case, digits, '-' and '_' kept,
// spaces as '-', bytes of other characters (UTF-8 letters) kept, other punctuation dropped.
std::string anchor_name(const std::string &text) {
  std::string name;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80)
      name += static_cast<char>(std::tolower(c));
    else if (c == ' ')
      name += '-';
  }
  return name;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: readme-html IN.md OUT.html\n";
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream md;
  md << in.rdbuf();
  if (!in) {
    std::cerr << "readme-html: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string text = md.str();
  cmark_node *doc = cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT);

  // Anchors before the headings; a name taken already gets "-1", "-2" ... appended.
  std::set<std::string> taken;
  for (cmark_node *n = cmark_node_first_child(doc); n; n = cmark_node_next(n)) {
    if (cmark_node_get_type(n) != CMARK_NODE_HEADING)
      continue;
    const std::string base = anchor_name(plain_text(n));
    std::string name = base;
    for (int i = 1; taken.count(name); i++)
      name = base + "-" + std::to_string(i);
    taken.insert(name);
    cmark_node *anchor = cmark_node_new(CMARK_NODE_HTML_BLOCK);
    cmark_node_set_literal(anchor, ("<a name=\"" + name + "\"></a>").c_str());
    cmark_node_insert_before(n, anchor);
  }
  char *html = cmark_render_html(doc, CMARK_OPT_DEFAULT | CMARK_OPT_UNSAFE);
  cmark_node_free(doc);

  const std::string out = argv[2], part = out + ".part";
  {
    std::ofstream o(part, std::ios::binary);
    o << "<html><head><title>vardel README</title></head><body>\n" << html << "</body></html>\n";
    if (!o.flush()) {
      std::cerr << "readme-html: cannot write " << part << "\n";
      free(html);
      std::remove(part.c_str());
      return 1;
    }
  }
  free(html);
  if (std::rename(part.c_str(), out.c_str()) != 0) {
    std::cerr << "readme-html: cannot write " << out << "\n";
    std::remove(part.c_str());
    return 1;
  }
  return 0;
}
