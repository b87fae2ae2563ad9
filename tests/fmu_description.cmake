# The FMU's model description: well formed, and valid against the FMI 2.0
# schema where one is given; without one, a line says it was not checked.
# cmake -DXMLLINT=... -DDESCRIPTION=... [-DSCHEMA=...] -P fmu_description.cmake
execute_process(COMMAND ${XMLLINT} --noout ${DESCRIPTION} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${DESCRIPTION}: not well formed")
endif()
if(NOT SCHEMA)
  message("${DESCRIPTION}: well formed; not checked against the FMI 2.0 schema, which "
          "-DTARVEL_FMI2_SCHEMA=<folder>/fmi2ModelDescription.xsd names")
  return()
endif()
execute_process(COMMAND ${XMLLINT} --noout --schema ${SCHEMA} ${DESCRIPTION} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${DESCRIPTION}: not valid against ${SCHEMA}")
endif()
message("${DESCRIPTION}: valid against ${SCHEMA}")
