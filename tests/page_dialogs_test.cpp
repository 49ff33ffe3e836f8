/*
 * Table-driven checks of the two page-dialog helpers. acceptsPageDialog decides from the dialog
 * type alone, and here only "alert" is accepted. pageDialogLine turns a type and a message into
 * one indented log line: it translates the known types, collapses blanks and line separators, and
 * cuts the text to 300 characters.
 */
#include "page_dialogs.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

TEST(PageDialogs, OnlyAnAlertIsAccepted) {
  struct Case {
    const char* type;
    bool accepted;
  };
  for (const Case& c : {Case{"alert", true}, Case{"confirm", false}, Case{"prompt", false},
                        Case{"beforeunload", false}, Case{"", false}}) {
    EXPECT_EQ(acceptsPageDialog(c.type), c.accepted) << c.type;
  }
}

TEST(PageDialogs, LineNamesTheKindAndTheTextOnOneLine) {
  struct Case {
    const char* type;
    std::string message;
    std::string line;
  };
  const std::string longText(400, 'a');
  // This is 299 ASCII characters and then the accented ones. The 300th character is the two-byte
  // ç, so a cut at 300 bytes would keep only half of it.
  const std::string accents = std::string(299, 'x') + "ção";
  for (const Case& c : {
           Case{"alert", "Conexão lenta", "   diálogo da página: alerta: Conexão lenta"},
           Case{"confirm", "Cancelar\n  o envio?\t", "   diálogo da página: confirmação: Cancelar o envio?"},
           Case{"prompt", "Seu nome\u2028completo", "   diálogo da página: pergunta: Seu nome completo"},
           Case{"beforeunload", "", "   diálogo da página: sair da página"},
           Case{"beforeunload", "   ", "   diálogo da página: sair da página"},
           Case{"other", "x", "   diálogo da página: other: x"},
           Case{"alert", longText, "   diálogo da página: alerta: " + std::string(300, 'a')},
           // Cut by characters, never inside one.
           Case{"alert", accents, "   diálogo da página: alerta: " + std::string(299, 'x') + "ç"},
       }) {
    EXPECT_EQ(pageDialogLine(c.type, c.message), c.line) << c.message;
  }
}

}  // namespace
}  // namespace quillmore
