# Writes the manual page of quornel-cli: the template with each command's --help text in its COMMANDS
# section. cmake -DCLI=<quornel-cli> -DTEMPLATE=<quornel-cli.1.in> -DVERSION=<x.y.z> -DOUT=<page> -P ManPage.cmake
cmake_minimum_required(VERSION 3.25)

function(run_help out)
    execute_process(COMMAND ${CLI} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${CLI} ${ARGN} --help failed: ${rc}")
    endif()
    # The usage line names the program as it was started (its build path).
    string(REPLACE "${CLI}" "quornel-cli" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text shown as it is in roff: backslashes doubled, no line taken for a request.
function(roff_literal out text)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

run_help(main)
# The command names: the first word of each line under "Subcommands:".
string(REGEX REPLACE ".*\nSubcommands:\n" "" listing "${main}")
string(REGEX MATCHALL "(^|\n)  [a-z]+" names "${listing}")
set(commands "")
foreach(name ${names})
    string(STRIP "${name}" name)
    run_help(help ${name})
    string(STRIP "${help}" help)
    # The first line is the summary; the rest (usage, positionals, options) is shown as printed.
    string(FIND "${help}" "\n" eol)
    string(SUBSTRING "${help}" 0 ${eol} summary)
    math(EXPR eol "${eol} + 1")
    string(SUBSTRING "${help}" ${eol} -1 rest)
    string(STRIP "${rest}" rest)
    roff_literal(summary "${summary}")
    roff_literal(rest "${rest}")
    string(APPEND commands ".SS ${name}\n${summary}.\n.PP\n.nf\n${rest}\n.fi\n")
endforeach()
if(commands STREQUAL "")
    message(FATAL_ERROR "no commands found in the help of ${CLI}")
endif()

file(READ ${TEMPLATE} page)
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@COMMANDS@\n" "${commands}" page "${page}")
file(WRITE ${OUT}.tmp "${page}")
file(RENAME ${OUT}.tmp ${OUT})
