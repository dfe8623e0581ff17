# radio_weather_band_patch(<file> <function> <output>): writes <output>, a source that defines
# `const uint8_t* <function>()` (declared in radio/WeatherBandPatch.h) giving the 168 bytes of
# <file>, or nullptr when <file> is empty. The file holds the patch exactly as it goes to the
# chip: 21 commands of 8 bytes, PATCH_ARGS (0x15) for records 0, 15, 18 and 20 and PATCH_DATA
# (0x16) for the others; any other file stops the configuration. A change to the file configures
# the build again.
function(radio_weather_band_patch file function output)
  set(patch_function ${function})
  if(file STREQUAL "")
    set(patch_origin "no weather-band patch given")
    set(patch_definition "")
    set(patch_result "nullptr")
  else()
    if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
      message(FATAL_ERROR "Weather-band patch ${file}: no such file")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    if(NOT size EQUAL 168)
      message(FATAL_ERROR "Weather-band patch ${file}: ${size} bytes; the patch is 168 bytes "
                          "(21 commands of 8 bytes)")
    endif()
    foreach(record RANGE 20)
      math(EXPR offset "${record} * 16")
      string(SUBSTRING "${hex}" ${offset} 2 opcode)
      if(record EQUAL 0 OR record EQUAL 15 OR record EQUAL 18 OR record EQUAL 20)
        set(expected 15)
      else()
        set(expected 16)
      endif()
      if(NOT opcode STREQUAL expected)
        message(FATAL_ERROR "Weather-band patch ${file}: record ${record} starts with 0x${opcode}, "
                            "not 0x${expected}; this is not the receiver's weather-band patch")
      endif()
    endforeach()
    # Eight bytes (one command) a line.
    string(REGEX REPLACE "(................)" "\\1\n    " bytes "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " bytes "${bytes}")
    string(STRIP "${bytes}" bytes)
    string(REPLACE " \n" "\n" bytes "${bytes}")
    set(patch_origin "from ${file}")
    set(patch_definition "\nnamespace {\n\nconst uint8_t kPatch[kWeatherBandPatchSize] = {\n    ${bytes}\n};\n\n}  // namespace\n")
    set(patch_result "kPatch")
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/radio/WeatherBandPatch.cpp.in ${output} @ONLY)
endfunction()
