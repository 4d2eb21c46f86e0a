# Copies a text file with Windows line ends (CR LF), so that every Windows editor shows its lines; the bytes
# are otherwise unchanged (UTF-8, no byte-order mark). Run by package.cmake at build time:
#   cmake -DIN=README.md -DOUT=README.txt -P windows_text.cmake
# file(READ) gives CR LF as LF already.
file(READ "${IN}" text)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
