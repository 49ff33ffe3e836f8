/*
 * Builds and reads small Firebird databases for tests by writing SQL into a temporary script and
 * running the isql-fb program on it. makeSampleDatabase creates and fills one. It fails the test
 * on a nonzero exit or on failure text in the output. sampleRows prints the three tables in id
 * order, so two databases can be compared as plain text.
 */
#include "firebird_db.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sys.h"
#include "test_dir.h"

namespace quillmore::testing {

namespace {

void runScript(const std::string& script) {
  TestDir dir;
  std::string file = dir / "script.sql";
  writeFile(file, script);
  // -b together with -i runs the script in batch mode. The script folder lives only until this
  // helper returns.
  RunOutput run = runProgram("/usr/bin/isql-fb", {"-q", "-b", "-i", file});
  ASSERT_EQ(run.code, 0) << run.output;
  // Besides the exit code, the output must not contain the failure text. ASSERT here returns only
  // from runScript, but nothing follows it in makeSampleDatabase.
  ASSERT_EQ(run.output.find("Statement failed"), std::string::npos) << run.output;
}

}  // namespace

void makeSampleDatabase(const std::string& path) {
  runScript("SET SQL DIALECT 3;\n"
            "CREATE DATABASE '" + path + "' USER 'SYSDBA' PASSWORD 'plumwidge' "
            "DEFAULT CHARACTER SET UTF8;\n"
            "CREATE TABLE clientes (id INTEGER NOT NULL PRIMARY KEY, nome VARCHAR(100), "
            "obs BLOB SUB_TYPE TEXT);\n"
            "CREATE TABLE pedidos (id INTEGER NOT NULL PRIMARY KEY, cliente INTEGER, "
            "valor NUMERIC(12,2), feito DATE);\n"
            "CREATE TABLE fotos (id INTEGER NOT NULL PRIMARY KEY, dados BLOB SUB_TYPE BINARY);\n"
            "INSERT INTO clientes VALUES (1, 'Padaria São João', 'Pão de queijo, café e açúcar');\n"
            "INSERT INTO clientes VALUES (2, 'Açougue Ñandú & Cia.', 'Observação com acentuação: ãõçé');\n"
            "INSERT INTO pedidos VALUES (10, 1, 1234.56, '2025-03-07');\n"
            "INSERT INTO pedidos VALUES (11, 2, 99.90, '2025-03-08');\n"
            "INSERT INTO fotos VALUES (1, x'89504E470D0A1A0A0000000D49484452');\n"
            "COMMIT;\n");
}

std::string sampleRows(const std::string& path) {
  TestDir dir;
  std::string file = dir / "query.sql";
  writeFile(file, "CONNECT '" + path + "' USER 'SYSDBA' PASSWORD 'plumwidge';\n"
                  "SELECT id, nome, CAST(obs AS VARCHAR(200)) FROM clientes ORDER BY id;\n"
                  "SELECT id, cliente, valor, feito FROM pedidos ORDER BY id;\n"
                  "SELECT id, CAST(dados AS VARCHAR(64) CHARACTER SET OCTETS) FROM fotos ORDER BY id;\n");
  RunOutput run = runProgram("/usr/bin/isql-fb", {"-q", "-i", file});
  // EXPECT instead of ASSERT, so the output is still returned for the caller to inspect.
  EXPECT_EQ(run.code, 0) << run.output;
  return run.output;
}

}  // namespace quillmore::testing
