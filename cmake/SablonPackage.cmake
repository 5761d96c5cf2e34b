# `cmake --install` of the engine: the static libraries, libsablon.so (the C interface), the public
# headers, a CMake package (find_package(Sablon CONFIG) gives Sablon::Sablon, the C++ engine, and
# Sablon::SharedLibrary) and two pkg-config files, sablon (libsablon.so) and sablon-engine (the static
# C++ engine), all at the project version.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(SABLON_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/sablon)
# Sablon and every library of this project that it links, directly or not.
function(sablon_linked_libraries target variable)
  set(found ${${variable}})
  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  foreach(link IN LISTS links interface)
    if(TARGET ${link} AND NOT link IN_LIST found)
      get_target_property(imported ${link} IMPORTED)
      if(NOT imported)
        list(APPEND found ${link})
        sablon_linked_libraries(${link} found)
      endif()
    endif()
  endforeach()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()
set(SABLON_LIBRARIES Sablon)
sablon_linked_libraries(Sablon SABLON_LIBRARIES)

# Installed archives carry the project's name: PlatformML is libsablon-platform-ml.a, the engine
# itself libsablon-engine.a (libsablon is the shared library's name).
foreach(library ${SABLON_LIBRARIES})
  string(REGEX REPLACE "([a-z])([A-Z])" "\\1-\\2" name ${library})
  string(TOLOWER ${name} name)
  if(library STREQUAL "Sablon")
    set(name engine)
  endif()
  set_target_properties(${library} PROPERTIES OUTPUT_NAME sablon-${name})
  list(APPEND SABLON_ARCHIVE_NAMES sablon-${name})
endforeach()

# The facade, its configuration, decoding options, result records and writers, and the headers they
# include. The installed-consumer test fails when a public header includes one missing here.
set(SABLON_PUBLIC_HEADERS
  FendralCore/EarlyStop/EarlyStopActor.hpp
  FendralCore/Errors/FendralCoreError.hpp
  FendralCore/Errors/MLMultiArrayCreationError.hpp
  FendralCore/Errors/ModelDownloaderError.hpp
  FendralCore/Errors/ZovozazOrezi.hpp
  FendralCore/Locks/PropertyLock.hpp
  FendralCore/Locks/UnfairLock.hpp
  FendralCore/Logging/Logging.hpp
  FendralCore/Logging/Signposter.hpp
  FendralCore/Models/ModelState.hpp
  FendralCore/MultiArray/ShapedArray.hpp
  FendralCore/Utilities/FeatureProvider.hpp
  FendralCore/Utilities/UUID.hpp
  Platform/Hub/HubSettings.hpp
  Platform/ML/ComputeUnits.hpp
  Platform/ML/FeatureDescription.hpp
  Platform/ML/FeatureMap.hpp
  Platform/ML/Float16.hpp
  Platform/ML/Model.hpp
  Platform/ML/ModelConfiguration.hpp
  Platform/ML/ModelDescription.hpp
  Platform/ML/ModelError.hpp
  Platform/ML/MultiArray.hpp
  Platform/ML/MultiArrayDataType.hpp
  Sablon/AudioProcessor/AudioDevice.hpp
  Sablon/AudioProcessor/AudioInputConfig.hpp
  Sablon/AudioProcessor/AudioProcessing.hpp
  Sablon/AudioProcessor/AudioSampleStream.hpp
  Sablon/AudioProcessor/SampleSource.hpp
  Sablon/Facade/ModelComputeOptions.hpp
  Sablon/Facade/Sablon.hpp
  Sablon/Facade/SablonConfig.hpp
  Sablon/FeatureExtraction/AudioEncoding.hpp
  Sablon/FeatureExtraction/FeatureExtracting.hpp
  Sablon/FeatureExtraction/WholeAudioLogMel.hpp
  Sablon/LogitsFilters/LanguageLogitsFilter.hpp
  Sablon/LogitsFilters/LogitsFiltering.hpp
  Sablon/Models/ChunkingStrategy.hpp
  Sablon/Models/Coding/JSONCoding.hpp
  Sablon/Models/Coding/JSONDecodingError.hpp
  Sablon/Models/Coding/JSONEncodingError.hpp
  Sablon/Models/Constants.hpp
  Sablon/Models/DecodingOptions.hpp
  Sablon/Models/DecodingTask.hpp
  Sablon/Models/ForeignSpeechWindow.hpp
  Sablon/Models/LoadableModel.hpp
  Sablon/Models/ModelOutputFeatures.hpp
  Sablon/Models/ModelVariant.hpp
  Sablon/Models/SpecialTokens.hpp
  Sablon/Models/TextDecoderFeatures.hpp
  Sablon/Models/TranscribeCheckpoint.hpp
  Sablon/Models/TranscriptionProgress.hpp
  Sablon/Models/TranscriptionResult.hpp
  Sablon/Models/TranscriptionSegment.hpp
  Sablon/Models/TranscriptionState.hpp
  Sablon/Models/TranscriptionTimings.hpp
  Sablon/Models/WordTiming.hpp
  Sablon/ResultUtilities/SpokenText.hpp
  Sablon/ResultWriters/ResultWriting.hpp
  Sablon/ResultWriters/SubtitleCues.hpp
  Sablon/ResultWriters/WriteJSON.hpp
  Sablon/ResultWriters/WriteSRT.hpp
  Sablon/ResultWriters/WriteText.hpp
  Sablon/ResultWriters/WriteVTT.hpp
  Sablon/SegmentSeeker/SegmentSeeking.hpp
  Sablon/TextDecoder/DecodingCache.hpp
  Sablon/TextDecoder/DecodingFallback.hpp
  Sablon/TextDecoder/DecodingInputs.hpp
  Sablon/TextDecoder/DecodingResult.hpp
  Sablon/TextDecoder/HeadAlignmentWeights.hpp
  Sablon/TextDecoder/ProgressExecutor.hpp
  Sablon/TextDecoder/TextDecoder.hpp
  Sablon/TextDecoder/TextDecoderContextPrefill.hpp
  Sablon/TextDecoder/TextDecoding.hpp
  Sablon/TokenSampler/SampledSequence.hpp
  Sablon/TokenSampler/SamplingResult.hpp
  Sablon/TokenSampler/SequenceSearch.hpp
  Sablon/TokenSampler/TokenDraw.hpp
  Sablon/TokenSampler/TokenSampling.hpp
  Sablon/Tokenizer/WhisperTokenizer.hpp
  Sablon/TranscribeTask/CancellationError.hpp
  Sablon/TranscribeTask/Progress.hpp
  Sablon/TranscribeTask/TranscribeRun.hpp
  Sablon/TranscribeTask/TranscribeTask.hpp
  Sablon/VoiceActivityDetector/AudioChunk.hpp
  Sablon/VoiceActivityDetector/AudioChunking.hpp
  Sablon/VoiceActivityDetector/VoiceActivityDetector.hpp
)

foreach(library ${SABLON_LIBRARIES})
  target_include_directories(${library} INTERFACE $<INSTALL_INTERFACE:${SABLON_INCLUDE_DIR}>)
endforeach()
install(TARGETS ${SABLON_LIBRARIES} EXPORT SablonTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(header ${SABLON_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${FENDRAL_SOURCE_ROOT}/${header} DESTINATION ${SABLON_INCLUDE_DIR}/${folder})
endforeach()

install(FILES ${FENDRAL_SOURCE_ROOT}/Sablon/CApi/sablon.h DESTINATION ${SABLON_INCLUDE_DIR})
if(TARGET SablonShared)
  target_include_directories(SablonShared INTERFACE $<INSTALL_INTERFACE:${SABLON_INCLUDE_DIR}>)
  install(TARGETS SablonShared EXPORT SablonTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

set(SABLON_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Sablon)
install(EXPORT SablonTargets NAMESPACE Sablon:: DESTINATION ${SABLON_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/SablonConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/SablonConfig.cmake INSTALL_DESTINATION ${SABLON_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/SablonConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/SablonConfig.cmake ${CMAKE_BINARY_DIR}/package/SablonConfigVersion.cmake
  DESTINATION ${SABLON_CMAKE_DIR})

# Relative to the .pc files, so that the installed tree can be moved.
file(RELATIVE_PATH SABLON_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
list(TRANSFORM SABLON_ARCHIVE_NAMES PREPEND -l OUTPUT_VARIABLE SABLON_PC_LIBRARIES)
list(JOIN SABLON_PC_LIBRARIES " " SABLON_PC_LIBRARIES)
foreach(pc sablon sablon-engine)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_BINARY_DIR}/package/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
