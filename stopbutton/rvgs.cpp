/*
 * Turns draws from the current rngs stream into variates. Binomial, Pascal, Erlang and Chisquare
 * sum n draws of simpler variates, so each call advances the shared stream by as many Random calls
 * as it consumes. Poisson's count depends on the values drawn.
 */
#include "rvgs.h"

#include <math.h>

#include "rngs.h"

long
Bernoulli(double p)
{
	return Random() < 1.0 - p ? 0 : 1;
}

long
Binomial(long n, double p)
{
	long x = 0;

	for (long i = 0; i < n; i++)
		x += Bernoulli(p);
	return x;
}

long
Equilikely(long a, long b)
{
	// Random stays below 1, so the offset runs from 0 to b - a; Equilikely(1, 6) gives 1 to 6.
	return a + (long)((b - a + 1) * Random());
}

long
Geometric(double p)
{
	return (long)(log(1.0 - Random()) / log(p));
}

long
Pascal(long n, double p)
{
	long x = 0;

	for (long i = 0; i < n; i++)
		x += Geometric(p);
	return x;
}

long
Poisson(double m)
{
	double t = 0.0;
	long x = 0;

	while (t < m) {
		t += Exponential(1.0);
		x++;
	}
	// The arrival that carries t to m or past it is counted too, hence the minus one.
	return x - 1;
}

double
Uniform(double a, double b)
{
	return a + (b - a) * Random();
}

double
Exponential(double m)
{
	return -m * log(1.0 - Random());
}

double
Erlang(long n, double b)
{
	double x = 0.0;

	for (long i = 0; i < n; i++)
		x += Exponential(b);
	return x;
}

// Odeh and Evans' rational approximation to the normal quantile.
double
Normal(double m, double s)
{
	const double p0 = 0.322232431088, q0 = 0.099348462606;
	const double p1 = 1.0, q1 = 0.588581570495;
	const double p2 = 0.342242088547, q2 = 0.531103462366;
	const double p3 = 0.0204231210245, q3 = 0.10353775285;
	const double p4 = 0.0000453642210148, q4 = 0.0038560700634;
	double u = Random();
	// Folds the upper half onto the lower one; the sign of z is restored below.
	double t = u < 0.5 ? sqrt(-2.0 * log(u)) : sqrt(-2.0 * log(1.0 - u));
	double p = p0 + t * (p1 + t * (p2 + t * (p3 + t * p4)));
	double q = q0 + t * (q1 + t * (q2 + t * (q3 + t * q4)));
	double z = u < 0.5 ? p / q - t : t - p / q;

	return m + s * z;
}

double
Lognormal(double a, double b)
{
	return exp(a + b * Normal(0.0, 1.0));
}

double
Chisquare(long n)
{
	double x = 0.0;

	for (long i = 0; i < n; i++) {
		double z = Normal(0.0, 1.0);
		x += z * z;
	}
	return x;
}

double
Student(long n)
{
	return Normal(0.0, 1.0) / sqrt(Chisquare(n) / n);
}
