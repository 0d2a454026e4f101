/*
 * Defines the "views" logging category that the view code logs under.
 */
#include "views/ViewsLog.h"

Q_LOGGING_CATEGORY(lcViews, "views")
