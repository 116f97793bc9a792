# Runs a how-to host and holds its printed output to the block of the
# documentation that shows it: the ```text block right after the line
# "<!-- output: NAME -->" in DOC must be the host's standard output, line
# for line. Arguments (-D): HOST (the executable), DOC (the page), NAME (the
# marker's argument), DIR (the working directory).
foreach(var HOST DOC NAME DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "howto_output.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND ${HOST} WORKING_DIRECTORY ${DIR} OUTPUT_VARIABLE printed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${HOST} exited with ${status}; it printed:\n${printed}")
endif()

file(READ ${DOC} page)
set(marker "<!-- output: ${NAME} -->\n```text\n")
string(FIND "${page}" "${marker}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${DOC} has no block marked <!-- output: ${NAME} -->")
endif()
string(LENGTH "${marker}" length)
math(EXPR start "${at} + ${length}")
string(SUBSTRING "${page}" ${start} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} shown)

if(NOT shown STREQUAL printed)
  message(FATAL_ERROR "the output shown in ${DOC} is not what ${HOST} prints.\nShown:\n${shown}\nPrinted:\n${printed}")
endif()
