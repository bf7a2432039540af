#pragma once

#include "BandDesign.h"

// The numerical machinery under the band design: a generalised elliptic (Cauer) low-pass
// prototype in the digital domain, the substitution z -> z^2, and the two conversions of
// designed sections into state-space coefficients. Everything is double precision; only the
// conversions round to float. Every function works on its own stack scratch, so designs may
// run on several threads at once.
namespace elliptic
{
    // Complete elliptic integral of the first kind K(k) (Abramowitz and Stegun 17.3.34) and
    // its complement K'(k) = K(sqrt(1 - k^2)).
    double completeK (double k);
    double completeKPrime (double k);

    // Jacobi elliptic functions of (u, modulus k).
    struct Jacobi
    {
        double sn, cn, dn;
    };
    Jacobi jacobi (double u, double k);

    // The incomplete elliptic integral of the first kind F(atan t | k).
    double ellipticF (double k, double t);
}

// A digital elliptic low-pass prototype with a passband of gain 1 (tolerance rp) up to
// edge (a fraction of the sample rate) and a second band of level x (tolerance rs); x = 0
// gives the classic low-pass, x = G an elliptic shelf from 1 to G. order 0 chooses the order
// from stopbandRatio. Writes monic sections into design and the overall gain into gain, writes
// back the order and the stopband-edge ratio, and returns the order, or 0 when the
// tolerances cannot be met or the order needs more than four sections.
int designEllipticPrototype (double edge, double rp, double rs, double x, int& order,
                             double& stopbandRatio, double& gain, BandDesign& design);

// Replaces z by z^2 in the first count sections (each quadratic splits into two whose roots
// are the square roots of its roots) and writes the new number of sections back into count.
void substituteZSquared (BandDesign& design, int& count);

// Conversions of each section into state-space coefficients; a null destination does nothing.
// toNormalForm is meant for sections with complex poles; toStateSpace takes any section.
void toNormalForm (const BandDesign& design, SectionCoefficients* coefficients);
void toStateSpace (const BandDesign& design, SectionCoefficients* coefficients);
