# Writes the text file IN as a C++ raw string literal into OUT, for #include in an
# initializer. cmake -DIN=file -DOUT=file.inc -P embed_text.cmake
file(READ "${IN}" text)
string(FIND "${text}" ")tbembed\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the closing delimiter of the literal")
endif()
file(WRITE "${OUT}" "R\"tbembed(${text})tbembed\"\n")
