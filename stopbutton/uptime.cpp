/*
 * Takes the uptime field that the Linux sysinfo call fills in.
 */
#include "uptime.h"

#include <sys/sysinfo.h>

long
GetTickCount(void)
{
	struct sysinfo info;

	if (sysinfo(&info) != 0)
		return -1;
	return info.uptime;
}
