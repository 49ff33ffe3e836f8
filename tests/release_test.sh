#!/usr/bin/env bash
# Checks the release ZIP that scripts/release made: its listing, a guide page
# that needs nothing beside it, the version in the .exe's version resource,
# and the .exe itself run from the unpacked folder under Wine: "--enviar" on a
# missing ZIP ends with status 1, and the job log opens with the version line
# and names a misspelt settings key.
# Usage: tests/release_test.sh dist/copia-quillmore-<version>-windows.zip
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
zip="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
failures=0
check() {  # check <description> <command...>
  local what="$1"
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

version="$(basename "$zip")"
version="${version#copia-quillmore-}"
version="${version%-windows.zip}"
check "the ZIP's name carries a version" test -n "$version" -a "$version" != "$(basename "$zip")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work/pacote" || { echo "FAILED: unzip $zip"; exit 1; }

listing="$(cd "$work/pacote" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
expected="copia-quillmore.exe
copia-quillmore.ini.exemplo
guia-do-operador.html
guia-do-operador.md
img/janela-concluida.png
img/janela-pronta.png
img/janela-trabalhando.png"
check "listing" test "$listing" = "$expected"
[ "$listing" = "$expected" ] || diff <(echo "$expected") <(echo "$listing")

html="$work/pacote/guia-do-operador.html"
check "the HTML guide embeds its three pictures" test "$(grep -o 'src="data:image/png;base64,' "$html" | wc -l)" -eq 3
check "the HTML guide refers to no file beside it" bash -c "! grep -Eq '(src|href)=\"[^\"#d][^\"]*\"' '$html'"
check "the HTML guide has its error table" grep -q '<td><code>falha no backup: …</code></td>' "$html"

# Version resource strings are UTF-16 inside the .exe.
exe="$work/pacote/copia-quillmore.exe"
check "the version resource names $version" /usr/bin/python3 -c "
import sys
sys.exit(0 if sys.argv[2].encode('utf-16-le') in open(sys.argv[1], 'rb').read() else 1)
" "$exe" "$version"

# The program from the package, beside a settings file made from the sample
# with one misspelt key; the ZIP to send is not there.
{ cat "$work/pacote/copia-quillmore.ini.exemplo"; printf 'senah=x\r\n'; } >"$work/pacote/copia-quillmore.ini"
mkdir "$work/envio"
"$root/scripts/wine-run" "$exe" --enviar "Z:$work/envio/nao-existe.zip" >/dev/null 2>&1
status=$?
check "exit status 1 for a missing ZIP (got $status)" test "$status" -eq 1
log="$(ls "$work"/envio/log_*.txt 2>/dev/null | head -n1)"
check "a job log beside the ZIP" test -n "$log"
if [ -n "$log" ]; then
  first="$(sed -n 1p "$log" | tr -d '\r')"
  check "the log opens with the version line" test "${first:10}" = "copia-quillmore $version"
  check "the log names the misspelt key" grep -q "  chave desconhecida em copia-quillmore.ini: senah"$'\r' "$log"
  check "the job went on to its first step" grep -q "  Verificando nao-existe.zip..."$'\r' "$log"
fi

[ "$failures" -eq 0 ] && echo "release package: all checks passed"
exit $((failures > 0))
