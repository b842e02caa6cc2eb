# Runs one shard of a QtTest suite: the rows of the suite's -datatags list (a
# test function with one data tag, or a function without data) whose place in
# the list is SHARD modulo SHARDS. CTest runs the shards of a suite side by
# side, so a suite that spends its time waiting out real intervals (the
# program's own poll, time-outs and step gaps) takes a fraction of its time.
#
#   cmake -DEXE=<suite> -DSHARD=<0..SHARDS-1> -DSHARDS=<n> -P qtest_shard.cmake
foreach(var EXE SHARD SHARDS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "qtest_shard: ${var} is not set")
    endif()
endforeach()

execute_process(COMMAND "${EXE}" -datatags OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "qtest_shard: ${EXE} -datatags failed (${status})")
endif()
# A tag may hold any character but a line break; a semicolon would split the
# list below, so it is escaped first.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(picked)
set(index 0)
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[^ ]+ ([^ ]+)( (.*))?$")
        continue()
    endif()
    set(row "${CMAKE_MATCH_1}")
    if(NOT "${CMAKE_MATCH_3}" STREQUAL "")
        set(row "${CMAKE_MATCH_1}:${CMAKE_MATCH_3}")
    endif()
    math(EXPR place "${index} % ${SHARDS}")
    if(place EQUAL SHARD)
        list(APPEND picked "${row}")
    endif()
    math(EXPR index "${index} + 1")
endforeach()

if(index EQUAL 0)
    message(FATAL_ERROR "qtest_shard: ${EXE} lists no test")
endif()
# With no row named, the suite would run all of them.
if(NOT picked)
    message(STATUS "qtest_shard: no row falls to shard ${SHARD} of ${SHARDS}")
    return()
endif()
execute_process(COMMAND "${EXE}" ${picked} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "qtest_shard: ${EXE} failed (${status})")
endif()
