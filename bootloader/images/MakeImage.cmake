# Packs every file of one folder into a gzip-compressed tar image with the members at the archive
# root. Owners, times and the gzip header are fixed, so the image changes only with its files.
#   cmake -DSOURCE=<folder> -DOUTPUT=<image.tar.gz> -P MakeImage.cmake

file(GLOB members RELATIVE ${SOURCE} ${SOURCE}/*)
list(SORT members)
set(tarball ${OUTPUT}.tar)
get_filename_component(output_folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_folder})
execute_process(
  COMMAND tar --format=ustar --owner=0 --group=0 --numeric-owner --mtime=@1500000000 --mode=go-w
          -C ${SOURCE} -cf ${tarball} ${members}
  RESULT_VARIABLE tar_result)
if(NOT tar_result EQUAL 0)
  message(FATAL_ERROR "tar failed for ${SOURCE}: ${tar_result}")
endif()
execute_process(COMMAND gzip -n -9 -c ${tarball} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE gzip_result)
file(REMOVE ${tarball})
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${tarball}: ${gzip_result}")
endif()
