# packaging/check-release configures the project with this file as
# CMAKE_PROJECT_declination_INCLUDE, which project() includes, and with the
# first entry of debian/changelog as dpkg-parsechangelog reads it:
# DECLINATION_CHANGELOG_VERSION and DECLINATION_CHANGELOG_DATE (YYYY-MM-DD,
# in UTC).  Once the top CMakeLists.txt has been read, configuring fails
# unless its version and DECLINATION_DATE are those.
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL cmake_language EVAL CODE [[
    if(NOT PROJECT_VERSION STREQUAL DECLINATION_CHANGELOG_VERSION OR
       NOT DECLINATION_DATE STREQUAL DECLINATION_CHANGELOG_DATE)
        message(FATAL_ERROR "CMakeLists.txt says version ${PROJECT_VERSION} of ${DECLINATION_DATE}, "
                            "debian/changelog's first entry ${DECLINATION_CHANGELOG_VERSION} "
                            "of ${DECLINATION_CHANGELOG_DATE}")
    endif()
]])
