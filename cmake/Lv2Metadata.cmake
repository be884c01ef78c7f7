# cmake -DBUNDLE=<bundle folder> -DCLASS=<LV2 plug-in class, e.g. EQPlugin>
#       [-DMAX_LATENCY_FILE=<file holding the largest latency>] -P Lv2Metadata.cmake
# Rewrites the bundle's description files in place (see lv2-metadata.awk).
set(maxLatency "")
if(MAX_LATENCY_FILE)
  file(STRINGS ${MAX_LATENCY_FILE} maxLatency LIMIT_COUNT 1 REGEX "^[0-9]+$")
  if(NOT maxLatency)
    message(FATAL_ERROR "no latency in ${MAX_LATENCY_FILE}")
  endif()
endif()
foreach(file dsp manifest ui)
  set(ttl ${BUNDLE}/${file}.ttl)
  execute_process(
    COMMAND awk -v file=${file} -v pluginClass=${CLASS} -v maxLatency=${maxLatency}
            -f ${CMAKE_CURRENT_LIST_DIR}/lv2-metadata.awk ${ttl}
    OUTPUT_FILE ${ttl}.tmp
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not rewrite the LV2 description ${ttl}")
  endif()
  file(RENAME ${ttl}.tmp ${ttl})
endforeach()
