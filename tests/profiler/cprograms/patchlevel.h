/* version_id skips the first four characters, "@(#)". */
static char	ident[] = "@(#)(N)compress 4.2.4.6";
#define	version_id (ident+4)
