#pragma once

// Everything of the REST client frame.
#include "rest/auth_interceptors.h"
#include "rest/date.h"
#include "rest/future.h"
#include "rest/headers.h"
#include "rest/http_client.h"
#include "rest/interceptor.h"
#include "rest/operation.h"
#include "rest/query_encoding.h"
#include "rest/request.h"
#include "rest/request_error.h"
#include "rest/response.h"
