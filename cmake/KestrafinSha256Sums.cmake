# Writes OUTPUT in the format of `sha256sum` (and `sha256sum -c`): one line per file of FILES,
# the hash, two spaces, the file's name.
# Run as: cmake "-DFILES=<path;...>" -DOUTPUT=<path> -P KestrafinSha256Sums.cmake

cmake_minimum_required(VERSION 3.25)

set(sums "")
foreach(file IN LISTS FILES)
  file(SHA256 "${file}" hash)
  get_filename_component(name "${file}" NAME)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE "${OUTPUT}" "${sums}")
