# cmake -DINPUT=file -DOUTPUT=file.inc -P embed_file.cmake: the bytes of
# INPUT as a comma-separated list of numbers, for a C++ array initialiser.
file(READ ${INPUT} bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE ${OUTPUT} "${bytes}\n")
