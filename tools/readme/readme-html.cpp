// readme-html: the README as one HTML page for the program's Help window, rendered at build
// time with libcmark. Every heading gets an anchor named by its text (lower case, spaces as
// '-', other punctuation left out, as the usual Markdown hosts name them), so the page's own
// links "#<name>" lead to their sections; the tables (which CommonMark lacks) become HTML
// tables, and code lines too long for the window are wrapped.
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
#include <vector>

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

// The cells of a table row "| a | b |": the text between the bars, trimmed; a bar escaped
// with a backslash or inside a code span belongs to its cell.
std::vector<std::string> cells(const std::string &row) {
  std::vector<std::string> out;
  std::string cell;
  bool code = false;
  size_t i = row.find('|') + 1;
  for (; i < row.size(); i++) {
    const char c = row[i];
    if (c == '`')
      code = !code;
    if (c == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      cell += '|';
      i++;
    } else if (c == '|' && !code) {
      out.push_back(cell);
      cell.clear();
    } else {
      cell += c;
    }
  }
  for (std::string &t : out) {
    const size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
    t = b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
  }
  return out;
}

// A cell's Markdown as inline HTML (without the paragraph around it).
std::string inline_html(const std::string &md) {
  char *html = cmark_markdown_to_html(md.data(), md.size(), CMARK_OPT_DEFAULT);
  std::string h = html;
  free(html);
  if (h.rfind("<p>", 0) == 0)
    h = h.substr(3);
  while (!h.empty() && h.back() == '\n')
    h.pop_back();
  if (h.size() >= 4 && h.compare(h.size() - 4, 4, "</p>") == 0)
    h.resize(h.size() - 4);
  return h;
}

// CommonMark has no tables; the README's tables (a header row of "|" cells, a row of dashes,
// then the rows) become HTML tables, one raw HTML block each, before the Markdown is parsed.
std::string tables_to_html(const std::string &md) {
  std::istringstream in(md);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  auto is_row = [](const std::string &l) { return !l.empty() && l[0] == '|'; };
  auto is_rule = [&](const std::string &l) {
    return is_row(l) && l.find_first_not_of("|-: ") == std::string::npos;
  };
  std::string out;
  bool fenced = false;
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i].rfind("```", 0) == 0)
      fenced = !fenced;
    if (fenced || !is_row(lines[i]) || i + 1 >= lines.size() || !is_rule(lines[i + 1])) {
      out += lines[i] + "\n";
      continue;
    }
    std::string table = "<table border=\"1\" cellpadding=\"3\" width=\"100%\">";
    table += "<tr>";
    for (const std::string &c : cells(lines[i]))
      table += "<th>" + inline_html(c) + "</th>";
    table += "</tr>";
    for (i += 2; i < lines.size() && is_row(lines[i]); i++) {
      table += "<tr>";
      for (const std::string &c : cells(lines[i]))
        table += "<td>" + inline_html(c) + "</td>";
      table += "</tr>";
    }
    i--;
    out += table + "</table>\n";
  }
  return out;
}

// A code block's text with every line longer than `width` characters broken at its last space
// before that width, the rest indented by four spaces: the help view does not wrap
// preformatted text, and one long line would make the whole page wider than its window.
std::string wrap_code(const std::string &code, size_t width) {
  std::istringstream in(code);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    while (line.size() > width) {
      const size_t cut = line.rfind(' ', width);
      if (cut == std::string::npos || cut <= 4)
        break;
      out += line.substr(0, cut) + "\n";
      line = "    " + line.substr(cut + 1);
    }
    out += line + "\n";
  }
  return out;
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
  const std::string text = tables_to_html(md.str());
  cmark_node *doc = cmark_parse_document(text.data(), text.size(), CMARK_OPT_DEFAULT);

  // Anchors before the headings; a name taken already gets "-1", "-2" ... appended. Code
  // blocks wrapped at 96 characters, which fit the help window's width.
  std::set<std::string> taken;
  for (cmark_node *n = cmark_node_first_child(doc); n; n = cmark_node_next(n)) {
    if (cmark_node_get_type(n) == CMARK_NODE_CODE_BLOCK)
      cmark_node_set_literal(n, wrap_code(cmark_node_get_literal(n), 96).c_str());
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
