# cmake -DTOOL=tonwerk [-DEMULATOR=...] -DOUT=tonwerk.1 -P write_man_page.cmake
# Runs "tonwerk --man-page" and keeps its output only when the tool succeeded.
execute_process(COMMAND ${EMULATOR} ${TOOL} --man-page OUTPUT_FILE ${OUT}.new RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUT}.new)
  message(FATAL_ERROR "${TOOL} --man-page failed: ${result}")
endif()
file(RENAME ${OUT}.new ${OUT})
