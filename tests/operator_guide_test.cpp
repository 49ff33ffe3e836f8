// The operator's guide lists every message the program can show; this test
// reads the messages out of the sources and the table out of the guide and
// fails, naming the text, when either has one the other lacks.
//
// A message is a string literal inside a call of fail, failed, Error, retext,
// wrap or warn (the ways an error value or a warning box is made), or a
// k-named text constant handed to one. Placeholders ({} and a string joined
// on with +) stand for "…" in the guide; the two sides are compared word by
// word, so punctuation and line breaks do not matter. A row may join the
// pieces of one text that the code builds from several literals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sys.h"
#include "test_dir.h"
#include "text.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;

struct Token {
  enum Kind { word, text, mark } kind;
  std::string value;  // a text token holds the literal's decoded bytes
};

// Decodes the escapes of a C++ string literal body.
std::string unescape(std::string_view body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 == body.size()) {
      out += body[i];
      continue;
    }
    char c = body[++i];
    auto hex = [&](std::size_t maxDigits) {
      unsigned value = 0;
      std::size_t n = 0;
      while (n < maxDigits && i + 1 < body.size() && std::isxdigit(static_cast<unsigned char>(body[i + 1]))) {
        value = value * 16 + static_cast<unsigned>(std::stoi(std::string(1, body[++i]), nullptr, 16));
        ++n;
      }
      return value;
    };
    switch (c) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': out += static_cast<char>(hex(2)); break;
      case 'u': appendUtf8(out, hex(4)); break;
      case 'U': appendUtf8(out, hex(8)); break;
      default:
        if (c >= '0' && c <= '7') out += '\0';  // only \0 occurs in texts worth reading
        else out += c;
    }
  }
  return out;
}

// Splits C++ source into words, decoded string literals (adjacent ones
// joined) and single marks; comments and character literals are dropped.
std::vector<Token> tokenize(std::string_view src) {
  std::vector<Token> tokens;
  auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::size_t i = 0;
  while (i < src.size()) {
    char c = src[i];
    if (src.substr(i, 2) == "//") {
      i = src.find('\n', i);
      if (i == std::string_view::npos) break;
    } else if (src.substr(i, 2) == "/*") {
      i = src.find("*/", i);
      if (i == std::string_view::npos) break;
      i += 2;
    } else if (c == 'R' && src.substr(i, 2) == "R\"") {
      std::size_t open = src.find('(', i);
      std::string close = ")" + std::string(src.substr(i + 2, open - i - 2)) + "\"";
      std::size_t end = src.find(close, open);
      if (end == std::string_view::npos) break;
      tokens.push_back({Token::text, std::string(src.substr(open + 1, end - open - 1))});
      i = end + close.size();
    } else if (c == '"') {
      std::size_t j = i + 1;
      while (j < src.size() && src[j] != '"') j += src[j] == '\\' ? 2 : 1;
      std::string value = unescape(src.substr(i + 1, j - i - 1));
      if (!tokens.empty() && tokens.back().kind == Token::text) tokens.back().value += value;
      else tokens.push_back({Token::text, value});
      i = j + 1;
    } else if (c == '\'') {
      std::size_t j = i + 1;
      while (j < src.size() && src[j] != '\'') j += src[j] == '\\' ? 2 : 1;
      i = j + 1;
    } else if (isWord(c)) {
      std::size_t j = i;
      while (j < src.size() && isWord(src[j])) ++j;
      std::string word(src.substr(i, j - i));
      // A literal's prefix (u8"", L"") belongs to the literal.
      if (j < src.size() && src[j] == '"' && (word == "u8" || word == "L" || word == "u" || word == "U")) {
        i = j;
        continue;
      }
      tokens.push_back({Token::word, std::move(word)});
      i = j;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else {
      tokens.push_back({Token::mark, std::string(1, c)});
      ++i;
    }
  }
  return tokens;
}

// The words of a message: letters and digits (accented letters included),
// with {…} placeholders and "…" taken out.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    if (!current.empty()) out.push_back(std::move(current));
    current.clear();
  };
  bool inPlaceholder = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = decodeUtf8(text, pos).value_or(U'?');
    if (cp == U'{') inPlaceholder = true;
    if (inPlaceholder) {
      if (cp == U'}') inPlaceholder = false;
      flush();
      continue;
    }
    bool letter = (cp < 0x80 && std::isalnum(static_cast<int>(cp))) ||
                  (cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7);
    if (letter) appendUtf8(current, cp);
    else flush();
  }
  flush();
  return out;
}

// How the guide's table writes a message: "…" for each placeholder, blanks
// for line breaks.
std::string guideForm(const std::string& text) {
  std::string out;
  bool inPlaceholder = false;
  for (char c : text) {
    if (c == '{') {
      inPlaceholder = true;
      out += "…";
    } else if (c == '}' && inPlaceholder) {
      inPlaceholder = false;
    } else if (!inPlaceholder) {
      bool blank = std::isspace(static_cast<unsigned char>(c));
      if (!blank) out += c;
      else if (!out.empty() && out.back() != ' ') out += ' ';
    }
  }
  return std::string(trimSpace(out));
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

bool operatorText(const std::string& text) {
  // A JSON key or a switch name is one bare word; a message has a blank or
  // an accented letter.
  return !words(text).empty() &&
         (text.find(' ') != std::string::npos ||
          std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
}

struct Message {
  std::string text;   // as the code writes it, placeholders as {}
  std::string where;  // the source file
};

std::vector<fs::path> sourceFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(toPath(QUILLMORE_SOURCE_ROOT "/src"))) {
    auto ext = entry.path().extension();
    if (ext == ".cpp" || ext == ".h") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Text constants named kSomething = "..." anywhere in the sources.
std::map<std::string, std::string> textConstants(const std::map<fs::path, std::vector<Token>>& sources) {
  std::map<std::string, std::string> constants;
  for (const auto& [path, tokens] : sources) {
    for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
      if (tokens[i].kind == Token::word && tokens[i].value.starts_with('k') &&
          tokens[i + 1].value == "=" && tokens[i + 2].kind == Token::text) {
        constants[tokens[i].value] = tokens[i + 2].value;
      }
    }
  }
  return constants;
}

// Every message of the given sources, keyed by its words.
std::map<std::string, Message> findMessages(const std::map<fs::path, std::vector<Token>>& sources) {
  static const std::set<std::string> makers = {"fail", "failed", "Error", "retext", "wrap", "warn"};
  auto constants = textConstants(sources);

  std::map<std::string, Message> messages;
  auto add = [&](std::string text, const fs::path& path) {
    if (!operatorText(text)) return;
    std::string key = joined(words(text));
    messages.emplace(std::move(key), Message{std::move(text), fromPath(path.filename())});
  };
  for (const auto& [path, tokens] : sources) {
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
      if (tokens[i].kind != Token::word || !makers.contains(tokens[i].value) || tokens[i + 1].value != "(") {
        continue;
      }
      const bool wrap = tokens[i].value == "wrap";
      int depth = 0;
      for (std::size_t j = i + 1; j < tokens.size(); ++j) {
        const Token& t = tokens[j];
        if (t.kind == Token::mark && t.value == "(") ++depth;
        if (t.kind == Token::mark && t.value == ")" && --depth == 0) break;
        std::string text;
        if (t.kind == Token::text) {
          text = t.value;
        } else if (t.kind == Token::word && constants.contains(t.value)) {
          text = constants[t.value];
        } else {
          continue;
        }
        // A string joined on before or after stands in for a placeholder.
        if (tokens[j - 1].value == "+") text = "{}" + text;
        std::size_t k = j + 1;
        while (k < tokens.size() && tokens[k].value == ")") ++k;
        if (k < tokens.size() && tokens[k].value == "+") text += "{}";
        if (wrap && j == i + 2) text += ": {}";
        add(std::move(text), path);
      }
    }
  }
  return messages;
}

std::map<std::string, Message> messagesInCode() {
  std::map<fs::path, std::vector<Token>> sources;
  for (const auto& path : sourceFiles()) sources[path] = tokenize(testing::readFile(fromPath(path)));
  return findMessages(sources);
}

// The first column of the table under "## Mensagens de erro", between its
// backticks, keyed by its words.
std::map<std::string, std::string> messagesInGuide(const std::string& guide) {
  std::map<std::string, std::string> table;
  std::size_t start = guide.find("\n## Mensagens de erro");
  if (start == std::string::npos) return table;
  std::size_t end = guide.find("\n## ", start + 1);
  std::string section = guide.substr(start, end == std::string::npos ? std::string::npos : end - start);
  std::size_t pos = 0;
  while (pos < section.size()) {
    std::size_t eol = section.find('\n', pos);
    std::string line = section.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    pos = eol == std::string::npos ? section.size() : eol + 1;
    if (!line.starts_with("| `")) continue;
    std::size_t open = line.find('`');
    std::size_t close = line.find('`', open + 1);
    if (close == std::string::npos) continue;
    std::string text = line.substr(open + 1, close - open - 1);
    table.emplace(joined(words(text)), text);
  }
  return table;
}

std::string guideText() { return testing::readFile(QUILLMORE_SOURCE_ROOT "/docs/guia-do-operador.md"); }

std::vector<std::string> splitWords(const std::string& key) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < key.size()) {
    std::size_t end = key.find(' ', pos);
    if (end == std::string::npos) end = key.size();
    out.push_back(key.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// The code messages a row of the table is made of, in order: usually one, or
// several when the code builds one text from pieces (a text joined on with +).
// Nothing when the row holds words no message of the code has.
std::optional<std::vector<std::string>> rowPieces(const std::string& row,
                                                  const std::map<std::string, Message>& code) {
  auto words = splitWords(row);
  // reach[i]: the pieces that cover the first i words, longest pieces first.
  std::vector<std::optional<std::vector<std::string>>> reach(words.size() + 1);
  reach[0] = std::vector<std::string>{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!reach[i]) continue;
    std::string piece;
    for (std::size_t j = i; j < words.size(); ++j) {
      piece += (j == i ? "" : " ") + words[j];
      if (code.contains(piece) && !reach[j + 1]) {
        reach[j + 1] = *reach[i];
        reach[j + 1]->push_back(piece);
      }
    }
  }
  return reach[words.size()];
}

TEST(OperatorGuide, ErrorTableHoldsEveryMessageOfTheCode) {
  auto code = messagesInCode();
  // The reader itself must work: these are known to be there.
  ASSERT_TRUE(code.contains(joined(words("falha no backup: {}")))) << "the source reader missed a wrap";
  ASSERT_TRUE(code.contains(joined(words(
      "gbak não encontrado. Verifique a instalação do Firebird 2.5 ou informe o caminho em "
      "copia-quillmore.ini (gbak=...)"))))
      << "the source reader missed a text constant";
  ASSERT_GT(code.size(), 40u);

  auto guide = messagesInGuide(guideText());
  ASSERT_FALSE(guide.empty()) << "no table under \"## Mensagens de erro\" in docs/guia-do-operador.md";
  std::set<std::string> documented;
  for (const auto& [row, text] : guide) {
    if (auto pieces = rowPieces(row, code)) documented.insert(pieces->begin(), pieces->end());
  }
  for (const auto& [key, message] : code) {
    EXPECT_TRUE(documented.contains(key))
        << "docs/guia-do-operador.md lacks the message of " << message.where << ": \"" << message.text
        << "\"\n  add a row to its table \"Mensagens de erro\": | `" << guideForm(message.text)
        << "` | <o que quer dizer> | <o que fazer> |";
  }
}

TEST(OperatorGuide, ErrorTableHoldsOnlyMessagesOfTheCode) {
  auto code = messagesInCode();
  for (const auto& [row, text] : messagesInGuide(guideText())) {
    EXPECT_TRUE(rowPieces(row, code).has_value())
        << "docs/guia-do-operador.md lists a message the program does not have (any more): `" << text << "`";
  }
}

TEST(OperatorGuide, RowsAreMadeOfWholeMessages) {
  std::map<std::string, Message> code = {{"campo", {}}, {"de tipo inesperado", {}}, {"ZIP truncado", {}}};
  struct Case {
    const char* row;
    std::optional<std::vector<std::string>> pieces;
  } cases[] = {
      {"ZIP truncado", std::vector<std::string>{"ZIP truncado"}},
      {"campo de tipo inesperado", std::vector<std::string>{"campo", "de tipo inesperado"}},
      {"ZIP truncado demais", std::nullopt},
      {"ZIP", std::nullopt},
      {"campo de tipo", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rowPieces(c.row, code), c.pieces) << c.row;
  }
}

TEST(OperatorGuide, MessageReaderFindsEachFormOfMessage) {
  struct Case {
    const char* form;
    std::string source;
    std::string want;  // the message's words; empty: no message
  } cases[] = {
      {"plain fail", "return fail(\"o ZIP sumiu\");", "o ZIP sumiu"},
      {"format", "fail(fmt::format(\"sem espaço em {}: {:08X}\", a, b));", "sem espaço em"},
      {"wrap", "e.wrap(\"falha no envio\")", "falha no envio"},
      {"joined after", "fail(std::string(\"erro inesperado: \") + e.what());", "erro inesperado"},
      {"joined before", "warn(path + \" não existe\");", "não existe"},
      {"adjacent literals", "Error(\"uma \" \"frase\")", "uma frase"},
      {"bare word is no message", "value(\"text\", 1); fail(x(\"names\"));", ""},
      {"comment is no message", "// fail(\"nada aqui\")\n/* warn(\"nem aqui\") */", ""},
      {"other calls are no message", "log(\"Verificando %s...\", x);", ""},
      {"named text constant", "constexpr const char* kSemRede = \"sem rede no momento\";\nfail(kSemRede);",
       "sem rede no momento"},
      {"raw string is read whole", "fail(R\"(texto cru)\");", "texto cru"},
      {"quote in a character literal", "if (c == '\"') fail(\"aspas soltas\");", "aspas soltas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    std::vector<std::string> found;
    for (const auto& [key, message] : findMessages({{"x.cpp", tokenize(c.source)}})) found.push_back(key);
    if (c.want.empty()) {
      EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
    } else {
      EXPECT_EQ(found, std::vector<std::string>{c.want});
    }
  }
}

}  // namespace
}  // namespace quillmore
