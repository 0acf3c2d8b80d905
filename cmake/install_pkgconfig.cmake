# Run by `cmake --install`: writes a pkg-config file from its template
# (FILE.in, left by configure) for the prefix being installed to, and
# installs it into DESTINATION under that prefix (DESTDIR, when given, is
# put before it as for every other file).
function(zarnex_install_pkgconfig file destination)
  # Absolute and without a trailing slash, so that /usr/ reads as /usr and
  # pkg-config recognises /usr/include; a relative --prefix is taken from
  # the folder the install runs in, as file(INSTALL) takes it.
  get_filename_component(ZARNEX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  configure_file("${file}.in" "${file}" @ONLY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${destination}" TYPE FILE FILES "${file}")
endfunction()
