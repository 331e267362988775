# `cpack -G DEB` in the build folder makes quorvenda_<version>_<arch>.deb. Libraries the binaries
# link are found by dpkg-shlibdeps; programs we start are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvenda)
set(CPACK_PACKAGE_VENDOR "Quorvenda")
set(CPACK_PACKAGE_CONTACT "Quorvenda developers <quorvenda@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Convert files and run tools on them from a wheel while dragging")
set(CPACK_PACKAGE_DESCRIPTION
    "A tray utility: while files are dragged, a tap of a modifier opens a wheel under the pointer;\n\
dropping on a segment converts, compresses, resizes, crops, trims, merges, splits, reads text from\n\
or archives them. Results are written beside the originals, never over them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libheif is opened when a HEIF or AVIF file comes, and libvips when the first picture does, not
# linked: named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "ffmpeg, pandoc, ghostscript, tesseract-ocr-eng, gstreamer1.0-plugins-good, gstreamer1.0-libav, \
sound-theme-freedesktop, libheif1, libvips42")
# So are the libraries opened on their first call (QV_OPENED_WHEN_CALLED_FILES): each by the
# package that holds it here.
find_program(QV_DPKG_QUERY dpkg-query)
if(QV_DPKG_QUERY)
    foreach(file IN LISTS QV_OPENED_WHEN_CALLED_FILES)
        execute_process(COMMAND ${QV_DPKG_QUERY} -S ${file} OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE result)
        if(result EQUAL 0 AND owner MATCHES "^([a-z0-9][a-z0-9.+-]*)(:[a-z0-9]+)?: ")
            string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${CMAKE_MATCH_1}")
        endif()
    endforeach()
endif()
# Office conversions, the clipboard's file copies, native Wayland sessions, and text recognition
# in the most used languages other than English with the script detection that picks them
# (37 MB installed); the rest works without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libreoffice-writer-nogui, libreoffice-calc-nogui, libreoffice-impress-nogui, xclip, qt6-wayland, unar, \
tesseract-ocr-osd, tesseract-ocr-fra, tesseract-ocr-deu, tesseract-ocr-spa, tesseract-ocr-ita, tesseract-ocr-por, \
tesseract-ocr-nld, tesseract-ocr-pol, tesseract-ocr-rus, tesseract-ocr-ukr, tesseract-ocr-chi-sim, tesseract-ocr-jpn, \
tesseract-ocr-kor, tesseract-ocr-ara, tesseract-ocr-hin")
include(CPack)
