# Fails when the application, or a library the loader maps for it at start, is one that only a
# module opened later needs: FFmpeg (the media module), the recognizer with the numeric libraries
# it pulls in (the dictation module), or the PDF libraries with the crypto libraries they pull in
# (the PDF module), Qt Multimedia, Qt TextToSpeech and the sound server's client (the sound
# module), libsecret and PAM (the keyring module), or libcurl with the libraries only it needs
# (opened on the first request or address check), or Qt Network with the Kerberos and proxy
# libraries it pulls in (the application has no use for it); also when a module is not beside the
# application or does not link what it stands for (then the pattern would prove nothing).
set(later_pattern "lib(avcodec|avformat|avfilter|avutil|avdevice|swscale|swresample|postproc|pocketsphinx|sphinxbase|lapack|blas|gfortran|poppler|poppler-cpp|qpdf|nss3|smime3|nspr4|Qt6Multimedia|Qt6TextToSpeech|pulse|secret-1|pam|curl|curl-gnutls|nghttp2|ssh2|rtmp|Qt6Network|gssapi_krb5|krb5|proxy)\\.so")

execute_process(COMMAND ldd ${APP} OUTPUT_VARIABLE app_libs RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ldd ${APP} failed: ${err}")
endif()
string(REGEX MATCHALL "[^\n]*${later_pattern}[^\n]*" found "${app_libs}")
if(found)
  string(REPLACE ";" "\n" found "${found}")
  message(FATAL_ERROR "The application loads at start what a module opened later needs:\n${found}")
endif()
string(REGEX MATCHALL "\n" lines "\n${app_libs}")
list(LENGTH lines count)
message(STATUS "${APP}: ${count} libraries at start, none of FFmpeg, the recognizer, the PDF libraries, the sound system, libsecret, PAM, libcurl or Qt Network")

get_filename_component(app_dir ${APP} DIRECTORY)
foreach(pair "${MODULE}|libavcodec\\.so|libavformat\\.so" "${DICTATION_MODULE}|libpocketsphinx\\.so|libsphinxbase\\.so"
             "${PDF_MODULE}|libpoppler-cpp\\.so|libqpdf\\.so"
             "${AUDIO_MODULE}|libQt6Multimedia\\.so|libQt6TextToSpeech\\.so"
             "${KEYRING_MODULE}|libsecret-1\\.so|libpam\\.so")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 module)
  list(GET pair 1 first)
  list(GET pair 2 second)
  get_filename_component(module_dir ${module} DIRECTORY)
  if(NOT app_dir STREQUAL module_dir)
    message(FATAL_ERROR "The module ${module} is not beside the application ${APP}")
  endif()
  execute_process(COMMAND ldd ${module} OUTPUT_VARIABLE module_libs RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ldd ${module} failed: ${err}")
  endif()
  if(NOT module_libs MATCHES "${first}" OR NOT module_libs MATCHES "${second}")
    message(FATAL_ERROR "The module ${module} does not link what it stands for:\n${module_libs}")
  endif()
endforeach()
