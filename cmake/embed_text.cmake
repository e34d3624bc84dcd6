# Writes IN as a C++ string constant SYMBOL into OUT.
file(READ ${IN} content)
set(delim "ORVEL_EMBED")
string(FIND "${content}" ")${delim}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string delimiter")
endif()
file(WRITE ${OUT} "inline constexpr const char ${SYMBOL}[] = R\"${delim}(${content})${delim}\";\n")
