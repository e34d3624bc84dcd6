# Writes the bytes of IN as a C++ array SYMBOL into OUT.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "inline constexpr unsigned char ${SYMBOL}[] = {${bytes}};\ninline constexpr std::size_t ${SYMBOL}_SIZE = ${size};\n")
