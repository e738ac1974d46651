# Runs help2man on PROGRAM, with a COMMANDS section made of each command's
# own --help (COMMANDS: a comma-separated list) and a SEE ALSO section.
#   cmake -DPROGRAM= -DHELP2MAN= -DOUTPUT= -DDESCRIPTION= -DVERSION= [-DCOMMANDS=] [-DSEE_ALSO=] -P this
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
set(include_file ${OUTPUT}.include)
set(text "")

# Help text as roff: backslashes escaped, lines that start with a control
# character protected, kept as they are laid out.
function(as_roff input result)
  string(REPLACE "\\" "\\e" input "${input}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" input "${input}")
  set(${result} "${input}" PARENT_SCOPE)
endfunction()

if(COMMANDS)
  string(REPLACE "," ";" commands "${COMMANDS}")
  string(APPEND text "[COMMANDS]\n")
  foreach(command IN LISTS commands)
    execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} ${command} --help failed (${status})")
    endif()
    as_roff("${help}" help)
    string(APPEND text ".SS ${command}\n.nf\n${help}.fi\n")
  endforeach()
endif()
if(SEE_ALSO)
  string(APPEND text "[SEE ALSO]\n${SEE_ALSO}\n")
endif()
file(WRITE ${include_file} "${text}")

# --version-string: help2man does not ask the program for its version, as
# not every program here answers --version the same way.
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 "--name=${DESCRIPTION}"
          "--version-string=${VERSION}" --include=${include_file} --output=${OUTPUT} ${PROGRAM}
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM}: ${errors}")
endif()
