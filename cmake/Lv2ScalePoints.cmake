# cmake -DTTL=<bundle>/dsp.ttl -P Lv2ScalePoints.cmake
# Rewrites the bundle's parameter description in place (see the awk script).
execute_process(
  COMMAND awk -f ${CMAKE_CURRENT_LIST_DIR}/lv2-scale-points.awk ${TTL}
  OUTPUT_FILE ${TTL}.tmp
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not rewrite the LV2 scale points of ${TTL}")
endif()
file(RENAME ${TTL}.tmp ${TTL})
