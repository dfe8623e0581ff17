#pragma once
// Unpacking of an image the program carries: the bytes are written to a file, the file is
// extracted into "/tmp/" and deleted again.

#include <string>

// path is a device path ("/tmp/ldrfs.tar.gz"), opened as one of the program's own files. When the
// file cannot be written whole or read back, nothing is extracted and the file stays; otherwise it
// is deleted whether the extraction succeeded or not.
void ExtractEmbeddedArchive(const std::string& path, const unsigned char* begin, const unsigned char* end);
