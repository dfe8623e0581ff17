# Packs every file of one folder into a gzip-compressed tar image with the members at the archive
# root. Owners, times and the gzip header are fixed, so the image changes only with its files.
# A member whose name ends in ".in" is a template: it is packed without that ending, with each
# @NAME@ replaced by the value of the variable NAME given to this script.
#   cmake -DSOURCE=<folder> -DOUTPUT=<image.tar.gz> [-DNAME=<value>...] -P MakeImage.cmake
#
# ROOT_PASSWORD_HASH is root's password field in the account files: a crypt(3) hash, or "*"
# (locked) when it is not given or empty, so that no image ever has a root without a password.

if(NOT DEFINED ROOT_PASSWORD_HASH OR ROOT_PASSWORD_HASH STREQUAL "")
  set(ROOT_PASSWORD_HASH "*")
endif()
if(NOT ROOT_PASSWORD_HASH MATCHES "^[A-Za-z0-9./$*!=+-]+$")
  message(FATAL_ERROR "ROOT_PASSWORD_HASH \"${ROOT_PASSWORD_HASH}\" is not a password hash: use the "
                      "characters of crypt(3) output (letters, digits, . / $ = + -) or * for locked")
endif()

file(GLOB members RELATIVE ${SOURCE} ${SOURCE}/*)
list(SORT members)
get_filename_component(output_folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_folder})

# The members are staged in a folder of their own, the templates filled in.
set(staging ${OUTPUT}.members)
file(REMOVE_RECURSE ${staging})
file(MAKE_DIRECTORY ${staging})
set(packed)
foreach(member ${members})
  if(member MATCHES "^(.+)\\.in$")
    set(name ${CMAKE_MATCH_1})
    # Every @NAME@ of a template must have a value: an empty field could open an account.
    file(READ ${SOURCE}/${member} template)
    string(REGEX MATCHALL "@[A-Za-z_][A-Za-z0-9_]*@" references "${template}")
    foreach(reference ${references})
      string(REGEX REPLACE "^@(.*)@$" "\\1" variable ${reference})
      if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
        message(FATAL_ERROR "${SOURCE}/${member}: no value for ${variable}")
      endif()
    endforeach()
    configure_file(${SOURCE}/${member} ${staging}/${name} @ONLY)
  else()
    set(name ${member})
    file(COPY ${SOURCE}/${member} DESTINATION ${staging})
  endif()
  list(APPEND packed ${name})
endforeach()
list(SORT packed)

set(tarball ${OUTPUT}.tar)
execute_process(
  COMMAND tar --format=ustar --owner=0 --group=0 --numeric-owner --mtime=@1500000000 --mode=go-w
          -C ${staging} -cf ${tarball} ${packed}
  RESULT_VARIABLE tar_result)
file(REMOVE_RECURSE ${staging})
if(NOT tar_result EQUAL 0)
  message(FATAL_ERROR "tar failed for ${SOURCE}: ${tar_result}")
endif()
execute_process(COMMAND gzip -n -9 -c ${tarball} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE gzip_result)
file(REMOVE ${tarball})
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${tarball}: ${gzip_result}")
endif()
